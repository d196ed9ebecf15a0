// -----------------------------------------------------------------------------
// File: config.h
// -----------------------------------------------------------------------------
//
// Settings of the shell tool: the name and description the tool is offered
// under, time-outs and output limits, which shell runs the commands, and the
// command guard's pattern lists. A zero, negative or blank value means the
// default; Normalize applies the defaults.
//
// Example:
//
//   Config cfg{.allow_patterns = {"^git status$"}};
//   Config effective = Normalize(cfg);   // tool_name "shell_exec", timeout 120 s
//
// Plain values; no locks.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_CONFIG_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_CONFIG_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/known_secrets.h"

namespace kelvar::middleware::shell_tool {

inline constexpr std::string_view kDefaultToolName = "shell_exec";
inline constexpr std::string_view kDefaultDescription =
    "Execute shell commands in the current workspace. Supports run, background, list, poll, read, write, and kill "
    "actions.";
inline constexpr std::chrono::seconds kDefaultTimeout{120};
inline constexpr int64_t kDefaultMaxOutputBytes = 10000;
inline constexpr int64_t kDefaultMaxSessionOutputBytes = 1 << 20;

// The longest time-out a command gets, whatever a setting or a call asks for;
// keeps deadline arithmetic far from overflowing.
inline constexpr std::chrono::hours kMaxTimeout{24 * 365};

// How long output is still taken in after a shell has exited, for a
// descendant that holds the output pipes open.
inline constexpr std::chrono::seconds kOutputDrainDelay{2};

// Settings keys (YAML and JSON) in the comments.
struct Config {
  std::string tool_name{};                // "tool_name": default "shell_exec"
  std::string description{};              // "description"
  std::chrono::nanoseconds timeout{0};    // "timeout": for action run, default 120 s
  int64_t max_output_bytes = 0;           // "max_output_bytes": default 10000
  int64_t max_session_output_bytes = 0;   // "max_session_output_bytes": default 1 MiB
  std::string shell_path{};               // "shell_path": the one shell to use
  std::vector<std::string> shell_args{};  // "shell_args": default ["-c"]

  // The command guard.
  bool disable_deny_patterns = false;                         // "disable_deny_patterns"
  bool disable_workspace_restriction = false;                 // "disable_workspace_restriction"
  std::vector<std::string> allow_patterns{};                  // "allow_patterns"
  std::vector<std::string> custom_allow_patterns{};           // "custom_allow_patterns"
  std::vector<std::string> custom_deny_patterns{};            // "custom_deny_patterns"
  std::vector<std::string> allowed_absolute_path_patterns{};  // "allowed_absolute_path_patterns"

  // Not a setting: the secrets masked in a command's output before it is
  // cut to an answer, and in a background session's output as it arrives
  // (session.h), so that one split by a cut or between two reads is found
  // whole; none when null.
  std::shared_ptr<const platform::text::KnownSecrets> output_secrets{};
};

// `cfg` with the defaults applied: blank texts (after trimming) and values
// below 1 replaced, `shell_path` trimmed, `shell_args` trimmed with blank
// entries dropped (["-c"] when none is left), the time-out capped at
// kMaxTimeout. Pattern lists are left as given.
Config Normalize(Config cfg);

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_CONFIG_H_
