/*
 * Compares PATH's entries with the known extra bin dirs that exist on disk. If ~/.bun/bin is among
 * the missing ones, the row fails as conditionally required and names the other missing dirs.
 * Otherwise the row passes as info, with a hint listing the dirs when any are missing.
 */
#include "lumora-doctor/src/checks/path_env.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "lumora-doctor/src/host/environment.h"
#include "lumora-doctor/src/host/product_home.h"
#include "lumora-doctor/src/lookup/exec_lookup.h"
#include "lumora-doctor/src/lookup/path_util.h"
#include "platform/text/join.h"

namespace lumora_doctor::checks {

bool SamePathByComponents(const std::string& a, const std::string& b) {
  return lookup::PathComponents(a) == lookup::PathComponents(b);
}

report::CheckResult CheckPathEnv() {
  // An unset PATH reads as empty text and yields zero entries.
  std::vector<std::string> entries = lookup::PathListEntries(host::ReadEnvText("PATH").value_or(""));
  std::vector<std::string> missing;
  for (const std::string& dir : lookup::ExtraBinDirs()) {
    struct stat st {};
    // A dir that stat cannot reach is skipped and never reported as missing.
    if (stat(dir.c_str(), &st) != 0) continue;
    bool listed = std::any_of(entries.begin(), entries.end(),
                              [&](const std::string& entry) { return SamePathByComponents(entry, dir); });
    if (!listed) missing.push_back(dir);
  }

  if (auto home = host::UserHomeDir()) {
    std::string bun_dir = host::JoinPath(host::JoinPath(*home, ".bun"), "bin");
    // std::find compares whole strings, so this path must be spelled exactly as ExtraBinDirs
    // returned it. The component matching applies only to the PATH entries.
    auto bun = std::find(missing.begin(), missing.end(), bun_dir);
    if (bun != missing.end()) {
      missing.erase(bun);
      std::string others = missing.empty() ? "(none)" : platform::text::Join(missing, ", ");
      return report::CheckFail("path_env_dump", report::CheckCategory::kConditionalRequired,
                               bun_dir + " exists but is not on PATH (also missing: " + others + ")")
          .WithHint(
              "Add ~/.bun/bin to PATH: echo 'export PATH=\"$HOME/.bun/bin:$PATH\"' >> ~/.zshrc && exec $SHELL -l");
    }
  }
  // The count is of entries after empty pieces were dropped. For example, ":/usr/bin::/bin:"
  // counts 2.
  std::string count = std::to_string(entries.size());
  if (missing.empty()) {
    return report::CheckPass("path_env_dump", report::CheckCategory::kInfo,
                             "PATH has " + count + " entries; all known extra dirs present");
  }
  std::string list = platform::text::Join(missing, ", ");
  return report::CheckPass("path_env_dump", report::CheckCategory::kInfo,
                           "PATH has " + count + " entries; " + std::to_string(missing.size()) +
                               " known extra dirs exist on disk but are not on PATH: " + list)
      .WithHint("Consider adding these per-user bin dirs to PATH: " + list);
}

}  // namespace lumora_doctor::checks
