// -----------------------------------------------------------------------------
// File: tool_line.h
// -----------------------------------------------------------------------------
//
// The live line of a repair round: while a tool the model asked for runs,
// the console shows it as a step that names what it reads or runs
// ("reading ~/.bashrc", "fetching https://registry.npmjs.org/", with the
// seconds so far), as the diagnostics are shown, so that a slow call is
// never a silent screen; the session log gets "step: reading ~/.bashrc".
// The line goes when the call ends and the moment the tool asks the person
// something: an approval prompt and the output of an approved command own
// the screen. A call of a tool the doctor does not have runs nothing and
// shows nothing; the log still names it as a step ("step: calling shell:
// there is no such tool ...").
//
// Example:
//
//   ToolLine line(console);
//   ToolContext context{...};
//   context.line = &line;  // the tools Begin and End it
//   line.NoSuchTool(NamedInStep(&masks, "shell"));
//
// Used from the thread that runs the tools.

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_TOOL_LINE_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_TOOL_LINE_H_

#include <optional>
#include <string>
#include <string_view>

#include "lumora-doctor/src/console/console.h"
#include "lumora-doctor/src/repair/tools/masks.h"

namespace lumora_doctor::repair::tools {

// The model's `text` (a path, a URL, a tool's name) as a step line or the
// log may name it: masked for the person first (nothing masked when `masks`
// is null), then its control characters made visible, then cut to 300
// characters and "…".
std::string NamedInStep(const SecretMasks* masks, std::string_view text);

class ToolLine {
 public:
  explicit ToolLine(console::Console& console) : console_(console) {}

  // Shows `text` (the caller made outside text in it visible and masked)
  // until End.
  void Begin(std::string_view text);
  // The line goes; nothing happens when none is shown.
  void End() { step_.reset(); }

  // Logs the step of a call of a tool the doctor does not have, `named` as
  // NamedInStep gives the name the model wrote; nothing is shown.
  void NoSuchTool(std::string_view named);

 private:
  console::Console& console_;
  std::optional<console::Console::Step> step_;
};

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_TOOL_LINE_H_
