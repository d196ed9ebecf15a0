#include "orvel-cli/commands/root.h"

#include <signal.h>

#include <iostream>

#include "orvel-cli/auth/auth_config.h"
#include "orvel-cli/auth/debug_dump.h"
#include "orvel-cli/auth/file_store.h"
#include "orvel-cli/auth/masked_output.h"
#include "orvel-cli/auth/output_secrets.h"
#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/commands/auth/account.h"
#include "orvel-cli/commands/banner.h"
#include "orvel-cli/commands/big_data/big_data.h"
#include "orvel-cli/commands/build_info.h"
#include "orvel-cli/commands/doc/doc.h"
#include "orvel-cli/commands/failure_report.h"
#include "orvel-cli/commands/game_operation/game_operation.h"
#include "orvel-cli/commands/path/path.h"
#include "orvel-cli/commands/signal_watch.h"
#include "orvel-cli/commands/skill/skill.h"
#include "orvel-cli/commands/standard_descriptors.h"
#include "orvel-cli/commands/support/support.h"
#include "platform/process/signals.h"

namespace orvel::commands {
namespace {

using command::Args;
using command::Command;
using platform::Status;

// Every token stored on this machine, whichever cloud and environment it
// belongs to, is kept out of the output. A file that cannot be read holds
// nothing we could match; the command itself reports it when it needs it.
void HoldStoredTokens(orvel::auth::OutputSecrets& secrets) {
  auto path = orvel::auth::CredentialsPath("orvel-cli");
  if (!path.ok()) return;
  auto all = orvel::auth::FileStore(*path).ReadAll();
  if (all.ok()) orvel::auth::AddStoredTokens(secrets, *all);
}

Status RootPreRun(Command& cmd, bool debug) {
  orvel::auth::SetDebugWriter(debug ? &cmd.Err() : nullptr);
  if (ShouldSkipContextPrint(cmd)) return platform::OkStatus();
  const command::Flag* config = cmd.LookupFlag("config");
  // The data groups' --project, which their commands hand to their client
  // loaders: the banner resolves the same text the same way.
  const command::Flag* project = cmd.LookupFlag("project");
  PLATFORM_RETURN_IF_ERROR(
      PrintCurrentContext(cmd.Out(), cli_context::ActiveConfigPath(config == nullptr ? "" : config->value->String()),
                          project == nullptr ? "" : project->value->String()));
  cmd.Out() << "\n";
  return platform::OkStatus();
}

}  // namespace

Status RunVersion(const VersionOptions& opts) {
  *opts.out << std::string("Version: ") + BuildVersion() + "\nBuildTime: " + BuildTime() +
                   "\nGitRev: " + BuildGitRev() + "\n";
  return platform::OkStatus();
}

Status RunHelp(const HelpOptions& opts, const Args& args) {
  if (args.empty()) {
    *opts.out << opts.root->HelpString();
    return platform::OkStatus();
  }
  Args rest;
  auto found = opts.root->Find(args, &rest);
  if (!found.ok()) return found.error();
  *opts.out << (*found)->HelpString();
  return platform::OkStatus();
}

void AddVersionCommand(Command& root) {
  root.AddCommand(std::make_unique<Command>(
      Command::Spec{.use = "version",
                    .short_help = "打印当前版本号",
                    .long_help = "打印当前版本号",
                    .run = [](Command& cmd, const Args&) { return RunVersion({.out = &cmd.Out()}); }}));
}

void AddHelpCommand(Command& root) {
  root.AddCommand(std::make_unique<Command>(Command::Spec{
      .use = "help [command]",
      .short_help = "查看命令帮助",
      .long_help = "查看命令帮助",
      .args = command::MaximumNArgs(1),
      .run = [](Command& cmd, const Args& args) { return RunHelp({.out = &cmd.Out(), .root = cmd.parent()}, args); }}));
}

std::unique_ptr<Command> MakeRootCommand() {
  auto debug = std::make_shared<bool>(false);
  auto root = std::make_unique<Command>(
      Command::Spec{.use = "orvel-cli",
                    .short_help = "Orvel cli 工具",
                    .long_help = "Orvel cli 工具",
                    .persistent_pre_run = [debug](Command& cmd, const Args&) { return RootPreRun(cmd, *debug); }});
  root->PersistentFlags().Bool("debug", debug.get(), false, "打印 API 返回原始 JSON, 不建议使用");

  auth::AddAuthCommand(*root);
  big_data::AddBigDataCommand(*root);
  doc::AddDocCommand(*root);
  game_operation::AddGameOperationCommand(*root);
  path::AddPathCommand(*root);
  skill::AddSkillCommand(*root);
  support::AddSupportCommand(*root);
  AddHelpCommand(*root);
  AddVersionCommand(*root);
  return root;
}

namespace {

// How a command ended, once everything it started or made has ended.
struct Outcome {
  int status = 0;              // the exit status: 1 when the command failed
  bool output_closed = false;  // standard output lost its reader
};

Outcome RunCommand(int argc, char** argv) {
  FillMissingStandardDescriptors();
  SignalWatch watch;  // before any other thread starts
  // A reader that closed our output wants nothing more: the command stops
  // (its requests and waits end), as a pipe's writer would.
  auto [ctx, stop] = platform::cancel::WithCancel(watch.context());
  platform::cancel::CancelScope stop_scope(stop);
  orvel::auth::OutputSecrets& secrets = orvel::auth::ProcessOutputSecrets();
  HoldStoredTokens(secrets);
  // The one place where text leaves the program: everything printed below
  // is masked against every token known, now or later.
  orvel::auth::MaskedStandardStreams masked(secrets, [stop = stop] { stop(); });
  auto root = MakeRootCommand();
  root->SetContext(ctx);
  root->SetOutputClosed([&masked] { return masked.OutputReaderGone(); });
  root->SetFailureView(
      [&watch, &secrets](const platform::Error& e) { return ReportFailure(e, watch.signal() != 0, secrets); });
  Args args(argv + 1, argv + argc);
  Status st = root->Execute(args);
  std::cout.flush();
  return Outcome{.status = st.ok() ? 0 : 1, .output_closed = masked.OutputReaderGone()};
}

}  // namespace

int Execute(int argc, char** argv) {
  const Outcome outcome = RunCommand(argc, argv);
  if (outcome.output_closed) platform::process::DieBy(SIGPIPE);
  return outcome.status;
}

}  // namespace orvel::commands
