#include "lumora-doctor/src/redaction/public_key_line.h"

#include <string>
#include <vector>

#include "platform/text/base64.h"

namespace lumora_doctor::redaction {
namespace {

bool IsGap(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsGap(line[at])) ++at;
    const size_t start = at;
    while (at < line.size() && !IsGap(line[at])) ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

// Whether `blob`, a public key, begins with the type `type`.
bool BeginsWithType(std::string_view blob, std::string_view type) {
  if (blob.size() < 4 + type.size()) return false;
  size_t size = 0;
  for (size_t i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(blob[i]);
  return size == type.size() && blob.substr(4, size) == type;
}

}  // namespace

bool IsPublicKeyLine(std::string_view line) {
  const std::vector<std::string_view> words = Words(line);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    // The type's base64 begins every such key: "AAAA" for a length under 2^24.
    if (!words[i + 1].starts_with("AAAA")) continue;
    platform::Result<std::string> blob = platform::text::Base64Decode(words[i + 1], words[i + 1].ends_with('='));
    if (blob.ok() && BeginsWithType(*blob, words[i])) return true;
  }
  return false;
}

}  // namespace lumora_doctor::redaction
