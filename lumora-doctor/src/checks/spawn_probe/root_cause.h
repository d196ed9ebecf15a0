// -----------------------------------------------------------------------------
// File: root_cause.h
// -----------------------------------------------------------------------------
//
// Why the gateway may have rejected codex's key: another agent tool's
// credential or provider switch (ANTHROPIC_AUTH_TOKEN, CLAUDE_CODE_USE_BEDROCK,
// CLAUDE_CODE_USE_VERTEX, AWS_BEARER_TOKEN_BEDROCK) in the probe's
// environment or exported by ~/.zshenv, which those tools prefer over the
// product's injected key. The result is the remediation hint of a rejected
// codex probe. Values are shown only as a short preview (4 characters).
//
// Example:
//
//   std::string hint = FindRootCause(probe_env);
//   // "Shell env has `ANTHROPIC_AUTH_TOKEN=abcd...`. claude/codex prefer it ..."

#ifndef LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_ROOT_CAUSE_H_
#define LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_ROOT_CAUSE_H_

#include <map>
#include <string>
#include <vector>

#include "platform/text/known_secrets.h"

namespace lumora_doctor::checks::spawn_probe {

struct RootCauseFinding {
  std::string name;
  std::string preview;       // PreviewValue of the value
  bool from_zshenv = false;  // false: found in the probe environment
};

// The first 4 characters of `value` and "..." when it is longer; a value of
// at most 4 characters whole.
std::string PreviewValue(const std::string& value);

// The export lines of a ~/.zshenv text that set one of the variables, in file
// order; lines inside if/case blocks and function bodies are skipped.
std::vector<RootCauseFinding> ScanZshenv(const std::string& text);

// One line per finding (environment findings first), or the fixed text that
// asks the user to share the log when there is none. Reads ~/.zshenv (HOME,
// even when empty; else the account database; else "."); never fails. The
// values and the file are masked with `secrets` before a preview is cut
// from them, so a variable that holds a known secret shows none of it.
std::string FindRootCause(const std::map<std::string, std::string>& probe_env,
                          const platform::text::KnownSecrets& secrets);

}  // namespace lumora_doctor::checks::spawn_probe

#endif  // LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_ROOT_CAUSE_H_
