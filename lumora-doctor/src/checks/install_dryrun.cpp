/*
 * Runs bun's global install dry run for codex and turns its outcome into an info row that always
 * passes. Before the run, a NewFolderSweep records the directories under ~/.bun; after the run,
 * the sweep removes those that appeared and are empty. The probe's end kind picks the detail. A
 * spawn or wait failure, or a timeout, gives a short text. A normal exit gives the command line,
 * the exit code and the masked, redacted, capped stdout, with stderr attached only when non-empty.
 */
#include "lumora-doctor/src/checks/install_dryrun.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "lumora-doctor/src/host/environment.h"
#include "lumora-doctor/src/host/product_home.h"

#include "lumora-doctor/src/checks/settings.h"
#include "lumora-doctor/src/probing/output_cut.h"
#include "lumora-doctor/src/probing/probe_command.h"
#include "lumora-doctor/src/redaction/redact.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::checks {
namespace {

// bun's folders lie at most this deep under its root
// (install/global/node_modules/.bin).
constexpr int kSweepDepth = 4;

// The folders below `dir` down to `depth` more levels; links are not
// followed. Unreadable folders are left out.
void CollectFolders(const std::filesystem::path& dir, int depth, std::set<std::string>* out) {
  // `depth` counts the levels still allowed. From kSweepDepth 4, the folders four levels below the
  // root are collected, and the call on them returns here at once.
  if (depth == 0) return;
  std::error_code ec;
  // An error opening or advancing the iterator ends the loop, so the rest of that folder is left
  // out.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    // symlink_status does not follow links, so a link to a directory is neither collected nor
    // entered. A status error yields a non-directory type and is skipped.
    if (it->symlink_status(status_ec).type() != std::filesystem::file_type::directory) continue;
    out->insert(it->path().string());
    CollectFolders(it->path(), depth - 1, out);
  }
}

}  // namespace

NewFolderSweep::NewFolderSweep(std::string root) : root_(std::move(root)) {
  std::error_code ec;
  // If the root is missing now, before_ stays empty. A root that bun creates during the run then
  // counts as new, and it is removed if it ends up empty.
  if (std::filesystem::symlink_status(root_, ec).type() == std::filesystem::file_type::directory) {
    before_.insert(root_);
    CollectFolders(root_, kSweepDepth, &before_);
  }
}

void NewFolderSweep::RemoveNewEmptyFolders() const {
  std::set<std::string> after;
  std::error_code ec;
  // A root absent after the run leaves nothing to remove.
  if (std::filesystem::symlink_status(root_, ec).type() != std::filesystem::file_type::directory) return;
  after.insert(root_);
  CollectFolders(root_, kSweepDepth, &after);
  // Deepest first, so that a new folder emptied of new subfolders goes too.
  // rmdir removes only empty folders: nothing holding a file is touched.
  for (auto it = after.rbegin(); it != after.rend(); ++it) {
    // A descendant's path has its parent's path as a prefix, so it sorts after the parent in the
    // set. Walking in reverse therefore reaches children before parents. rmdir failures (the
    // folder is not empty) are ignored.
    if (before_.count(*it) == 0) (void)rmdir(it->c_str());
  }
}

report::CheckResult InstallCodexWithBun(const std::string& bun_path, std::chrono::milliseconds limit,
                                        const platform::cancel::Context& stop,
                                        const platform::text::KnownSecrets& secrets) {
  const char* id = "codex_install_dryrun";
  const std::vector<std::string> args = {"install", "-g", "@openai/codex@latest", "--dry-run"};
  // With no known home folder there is no sweep, and the dry run still runs.
  std::optional<NewFolderSweep> sweep;
  if (auto home = host::UserHomeDir()) sweep.emplace(host::JoinPath(*home, ".bun"));
  probing::ProbeRun run = probing::RunProbe(probing::ProbeCommand{bun_path, args, {}, false, "", stop}, limit);
  // The sweep runs before the end kind is examined, so it also tidies up after a timeout or a
  // spawn failure.
  if (sweep) sweep->RemoveNewEmptyFolders();
  switch (run.end) {
    case probing::ProbeEnd::kSpawnFailed:
    case probing::ProbeEnd::kWaitFailed: {
      std::string error = redaction::Redact(run.error);
      // Even a failed spawn passes. The redacted error text goes both into the detail and into the
      // row's error field.
      return report::CheckPass(id, report::CheckCategory::kInfo, "failed to spawn bun: " + error).WithError(error);
    }
    case probing::ProbeEnd::kTimedOut:
      return report::CheckPass(id, report::CheckCategory::kInfo, "bun install timed out after " + LimitText(limit));
    case probing::ProbeEnd::kExited: break;
  }
  std::string joined_args;
  // Joins the arguments with single spaces: "install -g @openai/codex@latest --dry-run".
  for (const std::string& arg : args) joined_args += (joined_args.empty() ? "" : " ") + arg;
  report::CheckResult result = report::CheckPass(
      id, report::CheckCategory::kInfo,
      platform::text::ToValidUtf8(bun_path) + " " + joined_args + " -> exit " + probing::ExitCodeText(run.exit_code) +
          "\n--- stdout (first " + std::to_string(probing::kOutputCap) + "B) ---\n" +
          probing::CapOutput(redaction::Redact(secrets.Mask(run.stdout_text))));
  // Like stdout, stderr is masked with the session secrets first, then redacted, and only then
  // capped, so the cap never splits a secret that a mask would have recognised.
  std::string stderr_tail = probing::CapOutput(redaction::Redact(secrets.Mask(run.stderr_text)));
  if (!stderr_tail.empty()) result.WithStderrTail(std::move(stderr_tail));
  return result;
}

}  // namespace lumora_doctor::checks
