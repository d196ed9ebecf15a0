/*
 * Builds the two sign-in file checks. One tests that the auth.json path exists; the other reports
 * on sign-in data that is already loaded, must be given the first check's result and turns into a
 * skip when that did not pass.
 */
#include "lumora-doctor/src/diagnostics/auth_checks.h"

#include <sys/stat.h>

#include "lumora-doctor/src/core/product_home.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::diagnostics {

using core::CheckCategory;

core::CheckResult CheckAuthJsonExists() {
  std::string path = core::AuthJsonPath();
  struct stat st {};
  // Success of stat is enough: the file's type and readability are not checked here.
  if (stat(path.c_str(), &st) == 0) return core::CheckPass("auth_json_exists", CheckCategory::kRequired, "Found " + path);
  return core::CheckFail("auth_json_exists", CheckCategory::kRequired, "Missing " + path)
      .WithHint("Open Lumora desktop and sign in; it will create ~/.lumora/auth.json");
}

std::string TokenPreview(const std::string& token) {
  // Counts code points, not bytes: a token of 8 or fewer shows nothing of itself, while a 20-rune
  // token shows its first 8 runes followed by "..(redacted)".
  if (platform::text::RuneCount(token) <= 8) return "(redacted)";
  return std::string(platform::text::TruncateRunes(token, 8)) + "..(redacted)";
}

core::CheckResult CheckAuthJsonValid(const core::CheckResult& previous, const std::optional<core::LoadedAuth>& auth) {
  if (previous.status != core::CheckStatus::kPass) {
    return core::CheckSkip("auth_json_valid", CheckCategory::kRequired, "Skipped because auth.json does not exist");
  }
  // The file exists but no auth was loaded, which means reading or parsing it failed.
  if (!auth) {
    return core::CheckFail("auth_json_valid", CheckCategory::kRequired,
                           "auth.json exists but could not be parsed (see auth_json_exists for path)")
        .WithHint("Re-sign-in via Lumora desktop to regenerate auth.json");
  }
  std::string detail = "token=" + TokenPreview(auth->auth.token) + " base_url=" + auth->base_url;
  if (auth->auth.email) detail += " email=" + *auth->auth.email;
  return core::CheckPass("auth_json_valid", CheckCategory::kRequired, detail);
}

}  // namespace lumora_doctor::diagnostics
