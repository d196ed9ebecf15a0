// -----------------------------------------------------------------------------
// File: codex_probe.h
// -----------------------------------------------------------------------------
//
// One real, non-interactive codex call against the gateway
// (`codex exec --skip-git-repo-check -c ... --model M ping`) in the probe
// environment, and the `spawn_probe_codex` row made of what came back: ok,
// timed out, auth rejected (with the root-cause hint), network error, or
// unexpected output.
//
// Example:
//
//   CodexCapture capture = RunCodexProbe(launch, env, std::chrono::seconds(60));
//   CheckResult row = ClassifyCodexProbe(capture, env, 60);
//
// RunCodexProbe blocks for at most its limit; a child still running then is
// killed with its process group.

#ifndef LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_PROBE_H_
#define LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_PROBE_H_

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "lumora-doctor/src/report/check_result.h"

namespace lumora_doctor::checks::spawn_probe {

// The 13 arguments after codex's own leading arguments: the "lumora"
// provider pointing at `base` + "/v1" with its key in LUMORA_API_KEY.
std::vector<std::string> CodexProbeArgs(const std::string& base, const std::string& model);

struct CodexCapture {
  std::string stdout_text;
  std::string stderr_text;  // "spawn error: ..." / "wait error: ..." when the child failed us
  bool success = false;     // exited normally with code 0
  bool timed_out = false;
  bool not_found = false;  // the program does not exist
};

// Runs `program` with `args` in exactly `env`, stdin on /dev/null.
CodexCapture RunCodexProbe(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, std::chrono::milliseconds limit);

// The first 200 characters of `stderr_text` when it is not blank, else of
// `stdout_text`.
std::string OutputExcerpt(const std::string& stderr_text, const std::string& stdout_text);

// The `spawn_probe_codex` row (conditionally required) for a capture;
// `limit_seconds` is named in the time-out text.
report::CheckResult ClassifyCodexProbe(const CodexCapture& capture, const std::map<std::string, std::string>& env,
                                       long long limit_seconds);

}  // namespace lumora_doctor::checks::spawn_probe

#endif  // LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_CODEX_PROBE_H_
