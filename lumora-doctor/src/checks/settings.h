// -----------------------------------------------------------------------------
// File: settings.h
// -----------------------------------------------------------------------------
//
// The fixed settings of a diagnostics run: the public registry probe URL and
// the time limit of every network exchange and child process. The program
// uses the defaults; tests hand in short limits and a loopback URL.
//
// Example:
//
//   Settings settings;                       // the shipped values
//   settings.limits.version_probe = 500ms;   // a test that shows a hang

#ifndef LUMORA_DOCTOR_SRC_CHECKS_SETTINGS_H_
#define LUMORA_DOCTOR_SRC_CHECKS_SETTINGS_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "lumora-doctor/src/probing/scratch_folder.h"
#include "platform/cancel/context.h"

namespace lumora_doctor::checks {

using std::chrono::milliseconds;

// The codex package's document on the public npm registry.
inline constexpr std::string_view kPublicRegistryProbeUrl = "https://registry.npmjs.org/@openai/codex";

struct Limits {
  milliseconds gateway_probe{15000};  // POST /v1/chat/completions, body included
  milliseconds registry_probe{10000};
  milliseconds version_probe{10000};  // each `--version` child
  milliseconds codex_help{3000};      // each codex candidate's `--help` child
  milliseconds codex_install{60000};  // the bun install dry run
  milliseconds model_listing{10000};  // GET /v1/models, body included
  milliseconds codex_probe{60000};    // `codex exec ... ping`
  // Not a check's: how long the repair rounds wait for a command the person
  // approved before they end it.
  milliseconds approved_command{300000};
  // Also the repair rounds': one call of the model, and one probe the model
  // runs unasked (a version or help request).
  milliseconds model_call{300000};
  milliseconds repair_probe{30000};
  // Ends when the person interrupts the doctor: every child still running
  // is killed with its process group at that moment. Never ends by default.
  platform::cancel::Context stop;
  // Holds the probes' scratch folders, one holder for the whole doctor, so
  // that an interrupted doctor removes them once `stop` has ended the
  // programs that write into them.
  std::shared_ptr<probing::ScratchFolders> scratch_folders = std::make_shared<probing::ScratchFolders>();
};

struct Settings {
  std::string registry_probe_url = std::string(kPublicRegistryProbeUrl);
  Limits limits;
};

// Whole seconds of `limit`, as the report texts name limits ("10" for 10 s).
inline long long LimitSeconds(milliseconds limit) {
  return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

// LimitSeconds with its unit, as the texts that name a limit write it
// ("10s").
inline std::string LimitText(milliseconds limit) { return std::to_string(LimitSeconds(limit)) + "s"; }

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_SETTINGS_H_
