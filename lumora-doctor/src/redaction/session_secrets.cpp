#include "lumora-doctor/src/redaction/session_secrets.h"

#include "platform/http/url.h"

namespace lumora_doctor::redaction {

platform::text::KnownSecrets MakeSessionSecrets() {
  return platform::text::KnownSecrets(std::string(kKnownSecretMask), kMinSecretLength);
}

std::string MaskUrlUserInfo(std::string_view text) {
  // Free text: a password with a "#" or "?" left unescaped is masked whole.
  return platform::http::RedactUrl(text, {.text = "<redacted>", .url_syntax_ends = false});
}

}  // namespace lumora_doctor::redaction
