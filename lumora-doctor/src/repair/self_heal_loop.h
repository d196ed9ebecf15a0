// -----------------------------------------------------------------------------
// File: self_heal_loop.h
// -----------------------------------------------------------------------------
//
// The `run` mode: diagnose; when a required or conditionally required check
// fails, hand the report to the model gateway for up to 8 repair rounds (a
// fresh agent with the seven repair tools per round, at most 20 tool-calling
// turns each), then diagnose a final time and print the verdict. The rounds
// end early when the model says it is done, after two rounds in a row in
// which the user approved nothing, when the user quits at an approval
// prompt, or when a re-check finds every required check passing.
//
// Nothing the model receives carries the sign-in token or other secrets: every
// string value of the report JSON and of every tool result passes, line by
// line, through the known-secret mask and the redaction rules first. What
// the model writes back is printed with its control characters made
// visible. The diagnostics runs are shown as steps while they run, and so
// is each tool call of the model, named by what it reads, fetches or runs
// (tools/tool_line.h); one model reply runs at most
// llm::kMaxToolCallsPerReply calls (llm/agent.h), and a call of a tool the
// doctor does not have is answered with the tools it has and logged as a
// step all the same. A round
// that ends early (the person skipped or quit, a command was refused or
// timed out, a tool or the gateway failed) is told in the person's words;
// the text meant for the model goes to the session log only. A file the
// person declined to share does not end the round: the model is told in
// its answer, and every later round's prompt names it.
//
// Example:
//
//   LoopOptions options{flags, &console, [&] { return Diagnose(flags, console, settings); }, &std::cin, &std::cout};
//   auto status = RunSelfHealLoop(options);   // exit status 0, 1 or 2
//
// Runs on the caller's thread; prints through the console (approval blocks
// go to `approval_out` only).

#ifndef LUMORA_DOCTOR_SRC_REPAIR_SELF_HEAL_LOOP_H_
#define LUMORA_DOCTOR_SRC_REPAIR_SELF_HEAL_LOOP_H_

#include <chrono>
#include <functional>
#include <istream>
#include <ostream>

#include "lumora-doctor/src/console/console.h"
#include "lumora-doctor/src/repair/tools/tool_set.h"
#include "lumora-doctor/src/report/report.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace lumora_doctor::repair {

inline constexpr int kMaxRounds = 8;
inline constexpr int kMaxTurnsPerRound = 20;
inline constexpr const char* kRepairModel = "gpt-5.5-ops";

struct LoopOptions {
  console::Console* console = nullptr;
  std::function<report::Report()> diagnose;
  std::istream* in = nullptr;                                        // answers to approval prompts
  std::ostream* approval_out = nullptr;                              // approval blocks
  std::chrono::milliseconds model_timeout{std::chrono::minutes(5)};  // per model call
  tools::ToolLimits tool_limits;
  std::function<void()> before_question;  // right before each approval question (discards typed-ahead input)
  platform::cancel::Context stop;         // ends when the person interrupts the doctor: commands end with it
};

// The exit status (0: healthy or only optional failures left, or nothing to
// repair; 1: required checks still fail; 2: repair needed but no sign-in
// data), or an error when the report cannot be rendered as JSON.
platform::Result<int> RunSelfHealLoop(const LoopOptions& options);

}  // namespace lumora_doctor::repair

#endif  // LUMORA_DOCTOR_SRC_REPAIR_SELF_HEAL_LOOP_H_
