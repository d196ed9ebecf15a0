// -----------------------------------------------------------------------------
// File: command.h
// -----------------------------------------------------------------------------
//
// `Command` says which program to start and in what surroundings; Child::Spawn
// (child.h) and Run (run.h) take it.
//
// Example:
//
//   Command cmd;
//   cmd.program = "git";                 // looked up on PATH
//   cmd.args = {"--version"};
//   cmd.dir = workspace;
//   cmd.env["GIT_TERMINAL_PROMPT"] = "0";  // on top of our environment

#ifndef PLATFORM_PROCESS_COMMAND_H_
#define PLATFORM_PROCESS_COMMAND_H_

#include <map>
#include <string>
#include <vector>

namespace platform::process {

struct Command {
  // A path (anything containing "/"), used as it stands (a relative one is
  // taken from `dir`, which the child enters first), or a bare name that is
  // looked up (LookPath) on the child's PATH when `env` sets one, else on
  // ours. It is also the child's argv[0].
  std::string program;

  // The arguments after argv[0], passed unchanged (no shell, no splitting).
  std::vector<std::string> args;

  // The child's working directory; empty means ours.
  std::string dir;

  // Variables set in the child. Without `clear_env` they are laid over a copy
  // of our own environment (replacing variables of the same name); with it
  // they are the child's whole environment.
  std::map<std::string, std::string> env;
  bool clear_env = false;

  // Names left out of the environment the child inherits from us (secrets
  // that the child has no business seeing). `env` entries still apply.
  std::vector<std::string> unset_env;

  // Makes the child the leader of a new process group (its pgid is its pid),
  // so that it and everything it starts can be signalled at once.
  bool new_process_group = true;
};

}  // namespace platform::process

#endif  // PLATFORM_PROCESS_COMMAND_H_
