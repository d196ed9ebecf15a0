// -----------------------------------------------------------------------------
// File: shell_start.h
// -----------------------------------------------------------------------------
//
// Which shell runs a command and how it is started: the configured shell_path,
// or else the first of $SHELL, sh, bash and zsh (by name and in the usual
// places) that can be started. Each candidate is tried in turn while starting
// fails because something was not found; the command is passed as one
// argument after the shell arguments (by default: shell -c command).
//
// Example:
//
//   auto candidates = ResolveShellCandidates(cfg);
//   if (!candidates.ok()) return candidates.error();
//   auto started = StartWithCandidates<Child>(*candidates, [&](const ShellSpec& shell) {
//     return Child::Spawn(ShellCommand<SpawnOptions>(shell, command, cwd));
//   });
//
// The child leads its own process group and inherits our environment minus
// the credentials the server itself was given (kCredentialVariables).
//
// Reads $SHELL, $PATH and the file system at each call; no state.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_SHELL_START_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_SHELL_START_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvar/middleware/shell_tool/config.h"
#include "platform/process/command.h"
#include "platform/result.h"

namespace kelvar::middleware::shell_tool {

// The error of a start refused because the server's exit has begun (the
// program's child registry is closed): a command started then would outlive
// the server.
inline constexpr std::string_view kShuttingDown = "shell_exec: failed to start command: the server is shutting down";

// Environment variables that hold the server's own secrets; commands the
// model runs never see them.
inline const std::vector<std::string> kCredentialVariables = {"OPENAI_API_KEY"};

// One shell to try: the resolved executable and the arguments before the
// command.
struct ShellSpec {
  std::string path;
  std::vector<std::string> args;
};

// `name` as an executable path: a name without a leading "/" is looked up on
// PATH (one with a "/" inside is checked as it stands); an absolute path must
// exist, not be a directory ("is a directory") and carry an execute bit
// ("permission denied"). An empty name gives "empty executable".
platform::Result<std::string> ResolveExecutable(std::string_view name);

// The names tried when no shell_path is set: $SHELL (trimmed, when set), then
// sh, bash and zsh by name, in /bin and in /usr/bin, then /busybox/sh.
std::vector<std::string> DefaultShellCandidates();

// The shells to try, in order, each once. Errors: "configured shell_path
// \"P\" is not executable: <cause>"; "no shell executable found; configure
// shell_tool.shell_path".
platform::Result<std::vector<ShellSpec>> ResolveShellCandidates(const Config& cfg);

// Whether a start error means that something to start was not found (the
// shell, or the working directory).
bool IsShellStartupMissing(const platform::Error& error);

// The process description of `command` under `shell` in `cwd`.
template <typename Options>
Options ShellCommand(const ShellSpec& shell, std::string_view command, const std::string& cwd) {
  Options options;
  options.program = shell.path;
  options.args = shell.args;
  options.args.emplace_back(command);
  options.dir = cwd;
  options.unset_env = kCredentialVariables;
  options.new_process_group = true;
  return options;
}

// Tries `start` with each candidate until one succeeds. With one candidate
// its error is returned as it is; with several, a "not found" error moves on
// to the next and any other is returned. When all fail so: "no runnable shell
// found; tried P1, P2; configure shell_tool.shell_path (last error: ...)".
template <typename T>
platform::Result<T> StartWithCandidates(const std::vector<ShellSpec>& candidates,
                                        const std::function<platform::Result<T>(const ShellSpec&)>& start);

platform::Error NoRunnableShell(const std::vector<std::string>& tried, const platform::Error& last);

template <typename T>
platform::Result<T> StartWithCandidates(const std::vector<ShellSpec>& candidates,
                                        const std::function<platform::Result<T>(const ShellSpec&)>& start) {
  std::vector<std::string> tried;
  for (const ShellSpec& shell : candidates) {
    platform::Result<T> started = start(shell);
    if (started.ok() || candidates.size() == 1 || !IsShellStartupMissing(started.error())) return started;
    tried.push_back(shell.path);
    if (tried.size() == candidates.size()) return NoRunnableShell(tried, started.error());
  }
  return platform::Error("no shell executable found; configure shell_tool.shell_path");
}

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_SHELL_START_H_
