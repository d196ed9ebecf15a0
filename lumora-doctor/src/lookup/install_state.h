// -----------------------------------------------------------------------------
// File: install_state.h
// -----------------------------------------------------------------------------
//
// Which codex command the doctor diagnoses. Three sources, in this order: a
// "replace" override in the product's config.json (agents.providers.codex.
// command), the install record in install-config.json (agents.codex.binary,
// vetted by running it with --help), and a search (the provider env's PATH,
// else PATH and the extra folders); a rejected install record is the last
// resort. Also: the codex provider's environment, and how a codex that is a
// JavaScript entry point is launched through node. Nothing here writes a file
// or prints; every problem becomes an absent value or a verdict.
//
// Example:
//
//   std::optional<CodexCommand> codex = LoadInstallState(ExtraBinDirs(), 3s, limits.stop);
//   if (codex) if (auto launch = LaunchForm(*codex, {"--version"})) Run(*launch);
//
// The functions read the product-home files afresh at each call; the
// validation starts at most one child and blocks until it ends or its limit
// passes (the child is then killed with its process group).

#ifndef LUMORA_DOCTOR_SRC_LOOKUP_INSTALL_STATE_H_
#define LUMORA_DOCTOR_SRC_LOOKUP_INSTALL_STATE_H_

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cancel/context.h"

namespace lumora_doctor::lookup {

using EnvMap = std::map<std::string, std::string>;

struct CodexCommand {
  std::string program;                  // a path, or a bare name
  std::vector<std::string> extra_args;  // go before the caller's arguments
};

enum class CandidateVerdict {
  kValid,     // it answered --help with "Usage:" and "app-server"
  kRejected,  // unusable
  kDeferred,  // a .js entry point and no node: the desktop host runs it itself
};

inline constexpr std::string_view kDeferredVerdictText = "js-entrypoint-no-node-defer-to-daemon-electron-runtime";

// The string members of agents.providers.<provider>.env in config.json;
// empty when the file, the entry or the member is missing or malformed.
EnvMap ProviderEnv(const std::string& provider);

// The provider env's PATH (else Path) split at ":" without empty pieces;
// nullopt when it has neither member.
std::optional<std::vector<std::string>> ProviderPathDirs(const EnvMap& env);

// True when `path`, with links resolved (as it stands when that fails),
// ends in ".js" (case ignored).
bool IsJsEntrypoint(const std::string& path);

// node for a .js codex: searched only in the provider env's PATH when it has
// one, else on the process PATH (no extra folders).
std::optional<std::string> FindNodeForCodex();

// Vets an install-record candidate: it must be an absolute path to a regular
// file that answers `--help` (through node for a .js file; deferred without
// node) within `limit`, exit 0, and print both "Usage:" and "app-server" on
// its two streams together. The child gets the provider env on top of ours;
// it is killed at once when `stop` ends.
CandidateVerdict ValidateCodexCandidate(const std::string& candidate, std::chrono::milliseconds limit,
                                        const platform::cancel::Context& stop);

// The codex command by the three sources above, or nullopt. `help_limit`
// bounds the validation of the install record.
std::optional<CodexCommand> LoadInstallState(const std::vector<std::string>& extra_dirs,
                                             std::chrono::milliseconds help_limit,
                                             const platform::cancel::Context& stop);

// What to start for `codex` with `trailing` arguments: node with the resolved
// program path for a .js entry point, else the program itself; `extra_args`
// come before `trailing`. nullopt for a .js entry point without node (the
// caller starts nothing).
struct Launch {
  std::string program;
  std::vector<std::string> args;
};
std::optional<Launch> LaunchForm(const CodexCommand& codex, const std::vector<std::string>& trailing);

}  // namespace lumora_doctor::lookup

#endif  // LUMORA_DOCTOR_SRC_LOOKUP_INSTALL_STATE_H_
