// Unicode case mapping through utf8proc; apart from utf8.cpp so that only the
// files that need the library include its header.

#include <utf8proc.h>

#include "platform/text/utf8.h"

namespace platform::text {

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    // ASCII, the common case, needs neither decoding nor the library.
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      char c = s[pos++];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      continue;
    }
    char32_t c = DecodeRune(s, &pos);
    AppendRune(&out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

}  // namespace platform::text
