#include "orvel-cli/text/unicode.h"

#include <utf8proc.h>

#include "platform/text/utf8.h"

namespace orvel::text {
namespace {

// Folds one character the simple way: to upper then to lower, so that
// characters with several lower forms (such as the final sigma) meet.
char32_t Fold(char32_t c) {
  auto cp = static_cast<utf8proc_int32_t>(c);
  return static_cast<char32_t>(utf8proc_tolower(utf8proc_toupper(cp)));
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (Fold(platform::text::DecodeRune(a, &i)) != Fold(platform::text::DecodeRune(b, &j))) return false;
  }
  return i == a.size() && j == b.size();
}

bool IsDigitsOnly(std::string_view s) {
  s = platform::text::TrimSpace(s);
  if (s.empty()) return false;
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = platform::text::DecodeRune(s, &pos);
    if (utf8proc_category(static_cast<utf8proc_int32_t>(c)) != UTF8PROC_CATEGORY_ND) return false;
  }
  return true;
}

}  // namespace orvel::text
