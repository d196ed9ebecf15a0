/*
 * Decides the text and the usage flag shown for a failed command; a failure that happens during a
 * stop signal is turned into the interrupt error.
 */
#include "orvel-cli/commands/failure_report.h"

#include "orvel-cli/errcode/errcode.h"

namespace orvel::commands {
namespace {

bool SaysInterrupted(const platform::Error& error) {
  return errcode::HasCode(error, errcode::kCmdInterrupted) || errcode::HasCode(error, errcode::kAuthLoginInterrupted);
}

}  // namespace

platform::Error CommandInterrupted() {
  return errcode::Make(errcode::kCmdInterrupted, "命令已中断：执行中收到中断信号 (Ctrl-C 或 SIGTERM)，未执行完毕");
}

command::FailureReport ReportFailure(const platform::Error& error, bool interrupted,
                                     const orvel::auth::OutputSecrets& secrets) {
  // An error already coded as either kind of interrupt keeps its own words.
  const platform::Error told = interrupted && !SaysInterrupted(error) ? CommandInterrupted() : error;
  // Usage is decided from `told`, so a failure replaced by the interrupt also drops the usage
  // page.
  return command::FailureReport{.text = errcode::CodeFirst(told, secrets.Current()->Mask(told.text())),
                                .usage = !SaysInterrupted(told)};
}

}  // namespace orvel::commands
