// -----------------------------------------------------------------------------
// File: probe_policy.h
// -----------------------------------------------------------------------------
//
// Which probes check_spawn runs without asking. A probe runs unasked only
// when its program is a tool the doctor itself checks (the programs of its
// binary checks, and npm, whose registry and configuration it checks), named
// as the doctor finds it, and its one argument only makes the tool describe
// itself: --version, -v or --help (and `version` for git, whose own
// subcommand that is). Anything else (another program, another argument, a
// second one, a path to a program of the same name) is asked first: a
// program's name says nothing of what it does with its argument (rm, make,
// env, a shell, an interpreter, a wrapper that runs its argument).
//
// A command that cannot reach the program as it is shown is refused before
// anyone is asked: a program name with a control character (a NUL cuts it
// where it runs, so "bash\0 version" would run bash) and an argument with a
// NUL.
//
// Example:
//
//   PLATFORM_RETURN_IF_ERROR(CheckProbeCommand(command, args));
//   if (!IsPlainProbe(command, args)) Ask(...);

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_PROBE_POLICY_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_PROBE_POLICY_H_

#include <string>
#include <vector>

#include "platform/result.h"

namespace lumora_doctor::repair::tools {

// Fails ("io: the program name holds a control character", "io: argument N
// holds a NUL character") for a command that cannot run as it reads.
platform::Status CheckProbeCommand(const std::string& command, const std::vector<std::string>& args);

// True for a probe check_spawn runs without asking.
bool IsPlainProbe(const std::string& command, const std::vector<std::string>& args);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_PROBE_POLICY_H_
