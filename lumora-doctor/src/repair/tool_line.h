// -----------------------------------------------------------------------------
// File: tool_line.h
// -----------------------------------------------------------------------------
//
// The live line of a repair round: while a tool the model asked for runs,
// the console shows it as a step ("running check_http_get" with the seconds
// so far), as the diagnostics are shown, so that a slow call is never a
// silent screen. The line goes the moment the tool asks the person
// something (End): an approval prompt and the output of an
// approved command own the screen.
//
// Example:
//
//   ToolLine line(console);
//   context.before_question = [&] { line.End(); };
//   auto tools = ShowWhileRunning(MakeRepairTools(context), line);
//
// Used from the thread that runs the tools; the ToolLine must outlive the
// tools made by ShowWhileRunning.

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOL_LINE_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOL_LINE_H_

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lumora-doctor/src/console/console.h"
#include "lumora-doctor/src/llm/agent.h"

namespace lumora_doctor::repair {

class ToolLine {
 public:
  explicit ToolLine(console::Console& console) : console_(console) {}

  // Shows "running NAME" until End.
  void Begin(std::string_view name);
  // The line goes (also when the tool is about to ask the person); nothing
  // happens when none is shown.
  void End() { step_.reset(); }

 private:
  console::Console& console_;
  std::optional<console::Console::Step> step_;
};

// `tools`, each shown on `line` while it runs.
std::vector<std::unique_ptr<llm::Tool>> ShowWhileRunning(std::vector<std::unique_ptr<llm::Tool>> tools, ToolLine& line);

}  // namespace lumora_doctor::repair

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOL_LINE_H_
