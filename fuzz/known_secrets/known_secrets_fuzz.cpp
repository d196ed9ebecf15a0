// The known-secrets matcher on any text with a secret planted in it: the
// secret must not survive in any of its plain forms (as it is, JSON-escaped,
// percent-encoded), wherever it is planted and whatever surrounds it.
//
// Input: one byte for the secret's size, the secret, one byte choosing the
// form and where it goes, then the text around it.

#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/text/known_secrets.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

std::string JsonEscaped(std::string_view secret) {
  std::string out;
  for (const char c : secret) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '/') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string PercentEncoded(std::string_view secret) {
  std::string out;
  for (const char c : secret) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzz::Text(data, size);
  if (in.size() < 2) return 0;
  const size_t secret_size = 6 + static_cast<unsigned char>(in[0]) % 40;
  if (in.size() < 2 + secret_size) return 0;
  const std::string_view secret = in.substr(1, secret_size);
  const auto choice = static_cast<unsigned char>(in[1 + secret_size]);
  const std::string_view around = in.substr(2 + secret_size);
  // The mask must not be able to rebuild a secret.
  if (secret.find('*') != std::string_view::npos) return 0;

  platform::text::KnownSecrets secrets("***", 6);
  secrets.Add(secret);
  const size_t cut = around.empty() ? 0 : (choice >> 2) % (around.size() + 1);
  // A value holding a backslash or a percent sign reads two ways once
  // escaped ("\\\\" is one backslash escaped or two as they are); only its
  // form as it is has one reading, so only that one is required of it.
  const bool ambiguous = secret.find_first_of("\\%") != std::string_view::npos;
  std::string form;
  switch (choice & 3) {
    case 1: form = ambiguous ? std::string(secret) : JsonEscaped(secret); break;
    case 2: form = ambiguous ? std::string(secret) : PercentEncoded(secret); break;
    default: form = std::string(secret); break;
  }
  const std::string text = std::string(around.substr(0, cut)) + form + std::string(around.substr(cut));
  const std::string masked = secrets.Mask(text);
  FUZZ_CHECK(masked.find(form) == std::string::npos);
  FUZZ_CHECK(masked.find(secret) == std::string::npos);
  return 0;
}
