// -----------------------------------------------------------------------------
// File: approval.h
// -----------------------------------------------------------------------------
//
// How the user approves what the repair agent wants to run. A command line
// that matches a destructive pattern is refused before anyone is asked. A
// command whose program is a known package manager, download tool or
// harmless command gets a one-key question ([Enter] approves, "q" quits,
// anything else skips); every other command, and every command line holding
// shell control characters (which could chain a second program behind a
// whitelisted first word), needs an explicit "y". The block shows the
// command and the model's reason with control characters and terminal
// escapes made visible, so that nothing can hide what is approved. The
// caller masks secrets in them first and says so in the request's notes.
//
// Example:
//
//   if (auto label = HardBlockLabel(line)) return Blocked(*label);
//   ActionRequest request{"run_install_cmd", line, reason, IsNonStandard(line)};
//   auto decision = AskApproval(request, std::cin, std::cout, style);
//
// The approval block and the decision line go to `out` only, never to the
// session log. Call from one thread at a time.

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_APPROVAL_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_APPROVAL_H_

#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lumora-doctor/src/console/style.h"
#include "platform/result.h"

namespace lumora_doctor::repair::tools {

enum class ApprovalDecision { kApproved, kSkipped, kQuit };

// "Approved", "Skipped", "Quit".
std::string_view DecisionText(ApprovalDecision decision);

struct ActionRequest {
  std::string kind;    // the tool's name
  std::string detail;  // the command line
  std::string reason;  // the model's reason
  bool non_standard = false;
  // Each shown under the detail ("contains your stored token (shown
  // masked)"), control characters made visible.
  std::vector<std::string> notes;
};

// The label of the first destructive pattern `command_line` matches
// ("`rm -rf /` variant", "fork bomb", ...), or nullopt.
std::optional<std::string> HardBlockLabel(std::string_view command_line);

// The lower-cased name of the command line's program: its first word's final
// path component without its last extension ("/opt/homebrew/bin/brew" and
// "npm.cmd" give "brew" and "npm"); "" for a blank line.
std::string ProgramName(std::string_view command_line);

// `words` joined with blanks, each written as a POSIX shell needs it to stay
// one word: as it is when it holds only letters, digits and "@%+=:,./_-",
// else in single quotes (a single quote inside as '"'"'); an empty word as
// ''. So ["a b"] and ["a", "b"] never look alike.
std::string ShellQuoted(const std::vector<std::string>& words);

// True unless the program is on the installer whitelist and the line holds
// none of | ; & $ ` < > or a line break.
bool IsNonStandard(std::string_view command_line);

// Calls `before_question` (when given), writes the block, reads one answer
// line from `in`, writes the decision line. End of
// input with nothing read is a skip. Fails ("io: ...") when writing fails or
// the answer is not valid UTF-8.
platform::Result<ApprovalDecision> AskApproval(const ActionRequest& request, std::istream& in, std::ostream& out,
                                               const console::Styler& style,
                                               const std::function<void()>& before_question = {});

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_APPROVAL_H_
