// -----------------------------------------------------------------------------
// File: install_dryrun.h
// -----------------------------------------------------------------------------
//
// The info row `codex_install_dryrun`: when codex is missing but bun is
// there, asks bun what a global install of codex would do, without
// installing anything (bun's own --dry-run), and shows the command, its exit
// and its output (masked with the session's known secrets `secrets` and the
// redaction rules, then capped at 8192 bytes each). The row always
// passes; a diagnostics run must not change the machine. Even a dry run
// makes bun create its folders (~/.bun/bin among them, which the PATH check
// would then miss on PATH), so folders under ~/.bun that appear during the
// dry run and are empty after it are removed again.
//
// Example:
//
//   CheckResult r = InstallCodexWithBun("/home/u/.bun/bin/bun", std::chrono::seconds(60), limits.stop, secrets);
//   // "/home/u/.bun/bin/bun install -g @openai/codex@latest --dry-run -> exit Some(0)\n--- stdout ..."
//
// Blocks for at most `limit`; a child still running then, or when `stop`
// ends, is killed with its process group.

#ifndef LUMORA_DOCTOR_SRC_CHECKS_INSTALL_DRYRUN_H_
#define LUMORA_DOCTOR_SRC_CHECKS_INSTALL_DRYRUN_H_

#include <chrono>
#include <set>
#include <string>

#include "lumora-doctor/src/report/check_result.h"
#include "platform/cancel/context.h"
#include "platform/text/known_secrets.h"

namespace lumora_doctor::checks {

report::CheckResult InstallCodexWithBun(const std::string& bun_path, std::chrono::milliseconds limit,
                                        const platform::cancel::Context& stop,
                                        const platform::text::KnownSecrets& secrets);

// Remembers the folders under `root` (to a few levels, links not followed)
// and, after a command ran, removes the folders that appeared since and are
// empty, deepest first (a folder that holds a file, or existed before, is
// never removed).
class NewFolderSweep {
 public:
  explicit NewFolderSweep(std::string root);
  void RemoveNewEmptyFolders() const;

 private:
  std::string root_;
  std::set<std::string> before_;  // folders that existed, `root_` included
};

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_INSTALL_DRYRUN_H_
