/*
 * Builds the two sign-in file checks. The existence check stats the auth.json path. The validity
 * check uses that result to decide whether to skip, then reports whether the already-loaded
 * sign-in data is present, showing only a shortened token.
 */
#include "lumora-doctor/src/checks/auth_checks.h"

#include <sys/stat.h>

#include "lumora-doctor/src/host/product_home.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::checks {

using report::CheckCategory;

report::CheckResult CheckAuthJsonExists() {
  std::string path = host::AuthJsonPath();
  struct stat st {};
  if (stat(path.c_str(), &st) == 0)
    return report::CheckPass("auth_json_exists", report::CheckCategory::kRequired, "Found " + path);
  return report::CheckFail("auth_json_exists", report::CheckCategory::kRequired, "Missing " + path)
      .WithHint("Open Lumora desktop and sign in; it will create ~/.lumora/auth.json");
}

std::string TokenPreview(const std::string& token) {
  // Counts characters, not bytes, so a multi-byte token is never cut mid-character; e.g. a
  // 12-character token shows its first 8 plus "..(redacted)", while an 8-character one shows
  // nothing of itself.
  if (platform::text::RuneCount(token) <= 8) return "(redacted)";
  return std::string(platform::text::TruncateRunes(token, 8)) + "..(redacted)";
}

report::CheckResult CheckAuthJsonValid(const report::CheckResult& previous,
                                       const std::optional<host::LoadedAuth>& auth) {
  // Any status other than pass, a skip included, makes this a skip, so a missing file is reported
  // once rather than twice.
  if (previous.status != report::CheckStatus::kPass) {
    return report::CheckSkip("auth_json_valid", report::CheckCategory::kRequired,
                             "Skipped because auth.json does not exist");
  }
  if (!auth) {
    return report::CheckFail("auth_json_valid", report::CheckCategory::kRequired,
                             "auth.json exists but could not be parsed (see auth_json_exists for path)")
        .WithHint("Re-sign-in via Lumora desktop to regenerate auth.json");
  }
  std::string detail = "token=" + TokenPreview(auth->auth.token) + " base_url=" + auth->base_url;
  if (auth->auth.email) detail += " email=" + *auth->auth.email;
  return report::CheckPass("auth_json_valid", report::CheckCategory::kRequired, detail);
}

}  // namespace lumora_doctor::checks
