// -----------------------------------------------------------------------------
// File: command.h
// -----------------------------------------------------------------------------
//
// A small command tree for programs that run one command per process:
// nested commands with a use line, short and long help and aliases; local
// flags and persistent flags (inherited by every command below); positional-
// argument checks; a persistent pre-run hook; help, usage and error output in
// the layout command-line users know:
//
//   <long or short help>
//
//   Usage:
//     prog sub [flags]
//     prog sub [command]
//
//   Available Commands:
//     child       short help
//
//   Flags:
//     -h, --help   help for sub
//
//   Global Flags:
//         --debug   ...
//
//   Use "prog sub [command] --help" for more information about a command.
//
// Example:
//
//   auto root = std::make_unique<Command>(Command::Spec{.use = "prog", .short_help = "Prog"});
//   auto& version = root->AddCommand(std::make_unique<Command>(Command::Spec{
//       .use = "version", .short_help = "print the version",
//       .run = [](Command& cmd, const Args&) { cmd.Out() << "1.0\n"; return platform::OkStatus(); }}));
//   platform::Status st = root->Execute({"version"});   // exit status 1 when !st.ok()
//
// Execute prints everything itself: help on Out(); "Error: <text>" and then
// the usage of the failing command on Err() (for an unknown command, the line
// "Run '<path> --help' for usage." instead of the usage). A program may tell
// a command's failure its own way (SetFailureView): another text, no usage. A command without a
// run function prints its help. A command with sub-commands takes its first
// positional argument as a command name; one it does not know is an error.
// Commands without an argument check accept any positional arguments.
//
// Output that cannot be written (a full disk) fails the command, whichever it
// is: "write output: stream failed". When the reader of the output has gone
// (SetOutputClosed: a pipe closed by `| head -1`), a failure prints nothing:
// the reader stopped reading, which is no error to report.
//
// Ownership: a command owns its children; flags are bound to variables the
// caller owns, which must outlive the tree. Not thread-safe: the tree is
// built and run on one thread. Run functions and hooks run on the thread that
// called Execute.

#ifndef ORVEL_CLI_COMMAND_COMMAND_H_
#define ORVEL_CLI_COMMAND_COMMAND_H_

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvel-cli/command/flag.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::command {

using Args = std::vector<std::string>;

// How the failure of a command is told: the text after "Error: ", and
// whether the usage of the command follows it.
struct FailureReport {
  std::string text{};
  bool usage = true;
};

class Command {
 public:
  // Runs a command (or a hook before it) with its positional arguments.
  using RunFunc = std::function<platform::Status(Command& cmd, const Args& args)>;
  // Checks the positional arguments before anything runs.
  using ArgsFunc = std::function<platform::Status(const Command& cmd, const Args& args)>;

  struct Spec {
    std::string use{};  // "help [command]": the first word is the command's name
    std::string short_help{};
    std::string long_help{};
    std::vector<std::string> aliases{};
    ArgsFunc args{};               // unset: any positional arguments
    RunFunc run{};                 // unset: the command is a group and prints its help
    RunFunc persistent_pre_run{};  // runs before this command and those below, unless a nearer one is set
  };

  explicit Command(Spec spec);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  // ---- the tree ----

  // Attaches `child` below this command and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);
  Command* parent() const { return parent_; }
  const Command& Root() const;
  // The children in name order.
  std::vector<Command*> Commands() const;
  // The child with that name or alias, or nullptr.
  Command* FindChild(std::string_view name) const;

  // ---- descriptions ----

  std::string Name() const;
  const std::string& use() const { return spec_.use; }
  const std::string& short_help() const { return spec_.short_help; }
  const std::string& long_help() const { return spec_.long_help; }
  const std::vector<std::string>& aliases() const { return spec_.aliases; }
  bool Runnable() const { return static_cast<bool>(spec_.run); }
  bool HasSubCommands() const { return !children_.empty(); }
  // Runnable, or a group with a command that is available.
  bool IsAvailable() const;
  // The names from the root down to this command, joined by blanks.
  std::string CommandPath() const;
  // The parent's path and this command's use line, with " [flags]" added.
  std::string UseLine() const;
  // The help text and the usage text as printed (see the file comment).
  std::string HelpString() const;
  std::string UsageString() const;

  // ---- flags ----

  // Flags of this command only. Every command has -h/--help here.
  FlagSet& Flags() { return flags_; }
  const FlagSet& Flags() const { return flags_; }
  // Flags of this command that every command below inherits.
  FlagSet& PersistentFlags() { return persistent_flags_; }
  // This command's own flags (local and persistent) in name order.
  std::vector<Flag*> LocalFlags() const;
  // Persistent flags of the ancestors in name order (the nearest wins a name).
  std::vector<Flag*> InheritedFlags() const;
  // A flag this command accepts (own or inherited), by name or shorthand.
  Flag* LookupFlag(std::string_view name) const;
  Flag* LookupShorthand(std::string_view shorthand) const;
  // Whether the command line set the flag `name`.
  bool FlagChanged(std::string_view name) const;

  // ---- streams and context (kept by the root, shared by every command) ----

  void SetOut(std::ostream* out) { out_ = out; }
  void SetErr(std::ostream* err) { err_ = err; }
  std::ostream& Out() const;  // standard output unless set
  std::ostream& Err() const;  // standard error unless set
  void SetContext(platform::cancel::Context ctx) { context_ = std::move(ctx); }
  // Tells whether the reader of Out() has gone; unset: never.
  void SetOutputClosed(std::function<bool()> closed) { output_closed_ = std::move(closed); }
  // How a failing command's error is told; unset: its text, then the usage.
  void SetFailureView(std::function<FailureReport(const platform::Error&)> view) { failure_view_ = std::move(view); }
  const platform::cancel::Context& Context() const { return Root().context_; }

  // ---- running ----

  // Finds the command `args` name below this one (call it on the root),
  // parses its flags, checks its arguments, runs the nearest persistent
  // pre-run hook and its run function, printing help and errors as the file
  // comment says. Returns the first error (already printed).
  platform::Status Execute(const Args& args);

  // The command that `args` names below this one: returns it and the
  // arguments left once its names are taken out. An unknown command name
  // gives "unknown command \"x\" for \"<path>\"" (with suggestions); then
  // `*deepest` is the command found so far.
  platform::Result<Command*> Find(const Args& args, Args* rest, Command** deepest = nullptr);

 private:
  platform::Status ParseFlags(const Args& args, Args* positional);
  platform::Status ParseLong(const Args& args, size_t* i);
  platform::Status ParseShort(const Args& args, size_t* i);
  platform::Status SetFlag(Flag& flag, std::string_view value);
  platform::Status ExecuteFound(const Args& args);
  platform::Status Fail(const platform::Error& error) const;
  // Flushes Out(); a failure to write it fails the command.
  platform::Status Finish() const;
  bool OutputClosed() const;
  std::string Suggestions(std::string_view typed) const;
  size_t NamePadding() const;

  Spec spec_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet flags_;
  FlagSet persistent_flags_;
  bool help_ = false;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  platform::cancel::Context context_;
  std::function<bool()> output_closed_;
  std::function<FailureReport(const platform::Error&)> failure_view_;
};

// Argument checks for Spec::args.
// No positional argument: "unknown command \"x\" for \"<path>\"".
platform::Status NoArgs(const Command& cmd, const Args& args);
// At most `n`: "accepts at most N arg(s), received M".
Command::ArgsFunc MaximumNArgs(size_t n);

}  // namespace orvel::command

#endif  // ORVEL_CLI_COMMAND_COMMAND_H_
