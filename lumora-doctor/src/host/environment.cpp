/*
 * Reads the doctor's process environment: single variables through getenv, the home directory
 * through the platform layer, and the whole environment by walking environ. Text that is not valid
 * UTF-8 is dropped rather than passed on, so callers only ever see valid UTF-8.
 */
#include "lumora-doctor/src/host/environment.h"

#include <cstdlib>
#include <string_view>

#include "platform/fs/path.h"
#include "platform/text/utf8.h"

extern char** environ;

namespace lumora_doctor::host {

std::optional<std::string> ReadEnvText(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !platform::text::IsValidUtf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> UserHomeDir() {
  std::string home = platform::fs::HomeDir();
  // An empty home is reported as no home at all, letting callers choose their own fallback.
  if (home.empty()) return std::nullopt;
  return home;
}

std::map<std::string, std::string> ProcessEnvironment() {
  std::map<std::string, std::string> vars;
  // environ itself may be null, so it is checked before the first entry is read.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view pair(*entry);
    size_t eq = pair.find('=');
    // Entries with no "=" or an empty name are skipped; a value may still be empty.
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view name = pair.substr(0, eq);
    std::string_view value = pair.substr(eq + 1);
    if (!platform::text::IsValidUtf8(name) || !platform::text::IsValidUtf8(value)) continue;
    vars.emplace(std::string(name), std::string(value));  // the first of duplicates wins, as getenv does
  }
  return vars;
}

}  // namespace lumora_doctor::host
