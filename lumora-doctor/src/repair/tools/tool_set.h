// -----------------------------------------------------------------------------
// File: tool_set.h
// -----------------------------------------------------------------------------
//
// The seven tools of a repair round, in the order their definitions reach
// the model: check_binary, check_spawn, check_http_get, get_path_env,
// read_file, run_install_cmd, summarize_progress. Each decodes its argument
// record (args.h), runs its body and answers with one line of compact JSON,
// members in ascending name order; a failure ends the round's exchange with
// its text ("io: ...", "http: ...", "timeout after 300s", "probe git
// --version: timeout after 30s", "command blocked: ...", "user skipped",
// "user quit").
//
// The tools that take a path (read_file's path, check_spawn's command and
// check_binary's name) read a leading "~" as the user's home (model_path.h),
// and check the expanded path. A read that finds no file it can read is
// answered, not failed, so that the model can go on in the same round:
// {"error":"not found","path":PATH} for a path that leads nowhere, the
// system's text ("permission denied", "is a directory", "not a regular
// file", ...) for the rest, PATH as the model wrote it. A failure of the
// read itself (a disk error) still ends the round.
//
// Only run_install_cmd changes the machine, and only after the user approved
// it; only those approvals count as changes for the loop. check_spawn runs
// plain probes (a tool the doctor checks, asked only for its version or help:
// probe_policy.h) at once and asks the same approval for anything else,
// showing the command quoted as a shell would need it; a program name with a
// control character is refused. read_file asks before it reads a file of a
// running process (read_target.h) or a credential file (credential_files.h)
// and reads at most 1 MiB whatever max_bytes asks; when the person declines,
// the read answers {"error":kDeclinedReadAnswer,"path":PATH}, the loop state
// keeps PATH for later rounds, the session log notes it, and the round goes
// on. A command to be approved (run_install_cmd, or check_spawn's) that
// names a credential file (command_files.h) is asked about as such a read
// is: the block names the file, an explicit "y" approves, and what the file
// holds is masked wherever its output shows it, on the terminal, in the log
// and for the model (command_masks.h); the block says which files the
// doctor could not read. check_http_get asks
// before it fetches a URL that holds a known secret or a piece of one
// (SecretMasks::HoldsSecretPiece). Children of check_spawn read /dev/null; approved install
// commands have the terminal while they run; all are ended with their
// process group at their limit, or at once when the context's stop ends.
//
// What a tool gives the model is masked before it is cut (masks.h): a
// read's end, a command's tails and an error's preview never cut a known
// secret in two.
//
// An approved command runs in the person's sight (approved_command.h): its
// output as it comes, masked, then one line with how it ended; the session
// log records both. While a call runs, `line` shows what it reads, fetches
// or runs (tool_line.h), masked and with control characters made visible.
//
// Example:
//
//   ToolContext context{state, &std::cin, &std::cout, style};
//   llm::Agent agent(client, model, prompt, MakeRepairTools(context));
//
// The tools run on the agent's thread.

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_TOOL_SET_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_TOOL_SET_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "lumora-doctor/src/console/console.h"
#include "lumora-doctor/src/console/style.h"
#include "lumora-doctor/src/llm/agent.h"
#include "lumora-doctor/src/repair/loop_state.h"
#include "lumora-doctor/src/repair/tools/masks.h"
#include "lumora-doctor/src/repair/tools/tool_line.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace lumora_doctor::repair::tools {

struct ToolLimits {
  std::chrono::milliseconds spawn{30000};
  std::chrono::milliseconds install{300000};
  std::chrono::milliseconds http{10000};
};

struct ToolContext {
  std::shared_ptr<LoopState> state;
  std::istream* in = nullptr;   // the user's answers
  std::ostream* out = nullptr;  // approval blocks
  console::Styler style{false};
  ToolLimits limits;
  console::Console* console = nullptr;    // steps and outcomes of approved commands; none when null
  const SecretMasks* masks = nullptr;     // for what the person reads; nothing masked when null
  std::function<void()> before_question;  // runs right before each approval question is shown
  platform::cancel::Context stop;         // ends when the person interrupts the doctor
  ToolLine* line = nullptr;               // the step of the call under way; none shown when null
};

// Codes of the failures a user's answer causes, kept through the agent's
// wrapping (platform::Error::Is).
inline constexpr const char* kUserSkippedCode = "user_skipped";
inline constexpr const char* kUserQuitCode = "user_quit";
// The code of the refusal of a command line that matches a destructive
// pattern: "command blocked: hard-blocked pattern (LABEL)".
inline constexpr const char* kCommandBlockedCode = "command_blocked";
// What read_file answers when the person declined its question.
inline constexpr const char* kDeclinedReadAnswer = "the person declined to share this file";
// The code of a plain probe of check_spawn still running at its limit:
// "probe COMMAND: timeout after Ns", COMMAND quoted as a shell would need it
// (the cause keeps kTimedOutCode).
inline constexpr const char* kProbeTimedOutCode = "probe_timeout";

std::vector<std::unique_ptr<llm::Tool>> MakeRepairTools(const ToolContext& context);

// The pieces of a PATH text split at every ":", empty ones kept.
std::vector<std::string> SplitPathKeepingEmpty(const std::string& path);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_TOOL_SET_H_
