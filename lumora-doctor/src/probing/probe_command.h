// -----------------------------------------------------------------------------
// File: probe_command.h
// -----------------------------------------------------------------------------
//
// How the doctor runs the outside programs it probes (version probes, codex
// help and spawn probes, the codex install dry run): directly, without a
// shell; standard input on /dev/null, so a probed program can never read the
// terminal; standard output and error captured and decoded as UTF-8 with
// invalid sequences replaced. Of a long stream only its first and last
// 64 KiB are kept, with a line naming the bytes cut between them (enough for
// every line a report shows, in bounded memory). When the time limit passes,
// or the command's stop context ends (the person interrupted the doctor),
// the child is killed with its process group.
//
// Example:
//
//   ProbeCommand cmd;
//   cmd.program = "/usr/bin/git";
//   cmd.args = {"--version"};
//   ProbeRun run = RunProbe(cmd, std::chrono::seconds(10));
//   if (run.end == ProbeEnd::kExited && run.success()) detail = FirstLine(run.stdout_text);
//
// RunProbe blocks the calling thread until the child ends or the limit
// passes; it may be called from several threads at once.

#ifndef LUMORA_DOCTOR_SRC_PROBING_PROBE_COMMAND_H_
#define LUMORA_DOCTOR_SRC_PROBING_PROBE_COMMAND_H_

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/cancel/context.h"

namespace lumora_doctor::probing {

inline constexpr size_t kProbeHeadBytes = 64 * 1024;
inline constexpr size_t kProbeTailBytes = 64 * 1024;

struct ProbeCommand {
  // A path, or a bare name looked up on the child's PATH (the one in `env`
  // when it sets one, else ours).
  std::string program;
  std::vector<std::string> args;
  // Laid over the doctor's environment; with `clear_env`, the child's whole
  // environment.
  std::map<std::string, std::string> env;
  bool clear_env = false;
  // The child's working folder; empty: the doctor's own.
  std::string dir;
  // Ending it kills the child and its process group at once, from the
  // thread that ends it; the default never ends.
  platform::cancel::Context stop;
};

enum class ProbeEnd {
  kExited,       // the child ended (normally or by a signal)
  kTimedOut,     // the limit passed; the child and its group were killed
  kSpawnFailed,  // it could not be started
  kWaitFailed,   // the system failed us while waiting or reading
};

struct ProbeRun {
  ProbeEnd end = ProbeEnd::kSpawnFailed;
  std::optional<int> exit_code;  // kExited: the code, or nullopt when a signal ended it
  std::string stdout_text;       // lossy UTF-8
  std::string stderr_text;       // lossy UTF-8
  std::string error;             // kSpawnFailed, kWaitFailed: the system's error text
  bool not_found = false;        // kSpawnFailed because the program does not exist

  bool success() const { return end == ProbeEnd::kExited && exit_code == 0; }
};

// Runs `command` as described above, waiting at most `limit`.
ProbeRun RunProbe(const ProbeCommand& command, std::chrono::milliseconds limit);

// "Some(N)" for an exit code, "None" for none: how the report names an exit.
std::string ExitCodeText(const std::optional<int>& code);

}  // namespace lumora_doctor::probing

#endif  // LUMORA_DOCTOR_SRC_PROBING_PROBE_COMMAND_H_
