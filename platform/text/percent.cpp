/*
 * Decodes one level of percent escapes and passes every other byte through.
 */
#include "platform/text/percent.h"

#include "platform/text/hex.h"

namespace platform::text {

std::string DecodePercent(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // i + 2 < size keeps both digits in range, so a trailing "%" or "%4" is copied as it is; "%2F"
    // gives 2*16+15 = 47.
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += plus_as_space && c == '+' ? ' ' : c;
    }
  }
  return out;
}

}  // namespace platform::text
