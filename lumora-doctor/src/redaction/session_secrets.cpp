#include "lumora-doctor/src/redaction/session_secrets.h"

#include <re2/re2.h>

namespace lumora_doctor::redaction {

platform::text::KnownSecrets MakeSessionSecrets() {
  return platform::text::KnownSecrets(std::string(kKnownSecretMask), kMinSecretLength);
}

std::string MaskUrlUserInfo(std::string_view text) {
  static const RE2 user_info(R"re((?i)\b([a-z][a-z0-9+.\-]*://)[^/\s"'@]+@)re");
  std::string out(text);
  RE2::GlobalReplace(&out, user_info, R"re(\1<redacted>@)re");
  return out;
}

}  // namespace lumora_doctor::redaction
