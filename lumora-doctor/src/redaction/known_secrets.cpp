#include "lumora-doctor/src/redaction/known_secrets.h"

#include <algorithm>

#include <re2/re2.h>

namespace lumora_doctor::redaction {

void KnownSecrets::Add(std::string_view value) {
  if (value.size() < kMinSecretLength) return;
  if (std::find(values_.begin(), values_.end(), value) != values_.end()) return;
  values_.emplace_back(value);
  std::stable_sort(values_.begin(), values_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string KnownSecrets::Mask(std::string_view text) const {
  std::string out(text);
  for (const std::string& value : values_) {
    for (size_t at = out.find(value); at != std::string::npos; at = out.find(value, at + 10)) {
      out.replace(at, value.size(), "(redacted)");
    }
  }
  return out;
}

std::string MaskUrlUserInfo(std::string_view text) {
  static const RE2 user_info(R"re((?i)\b([a-z][a-z0-9+.\-]*://)[^/\s"'@]+@)re");
  std::string out(text);
  RE2::GlobalReplace(&out, user_info, R"re(\1<redacted>@)re");
  return out;
}

}  // namespace lumora_doctor::redaction
