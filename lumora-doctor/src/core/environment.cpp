/*
 * Reads the process environment and the account's home folder. ReadEnvText and ProcessEnvironment
 * drop anything that is not valid UTF-8, and UserHomeDir prefers a non-empty HOME before it falls
 * back to the password database entry of the real user ID.
 */
#include "lumora-doctor/src/core/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/text/utf8.h"

extern char** environ;

namespace lumora_doctor::core {

std::optional<std::string> ReadEnvText(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !platform::text::IsValidUtf8(value)) return std::nullopt;
  return std::string(value);
}

std::string AccountHomeDir() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the limit is indeterminate, and 16384 bytes is then used as the buffer
  // size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    // An empty string stands for every failure, including no entry for the user, and UserHomeDir
    // relies on that.
    return {};
  }
  return found->pw_dir;
}

std::optional<std::string> UserHomeDir() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset.
  if (home != nullptr && *home != '\0') return std::string(home);
  std::string account = AccountHomeDir();
  if (!account.empty()) return account;
  return std::nullopt;
}

std::map<std::string, std::string> ProcessEnvironment() {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view pair(*entry);
    size_t eq = pair.find('=');
    // Entries with no "=" or with an empty name are skipped.
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view name = pair.substr(0, eq);
    std::string_view value = pair.substr(eq + 1);
    if (!platform::text::IsValidUtf8(name) || !platform::text::IsValidUtf8(value)) continue;
    vars.emplace(std::string(name), std::string(value));  // the first of duplicates wins, as getenv does
  }
  return vars;
}

}  // namespace lumora_doctor::core
