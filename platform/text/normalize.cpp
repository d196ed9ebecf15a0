// Unicode normalisation through utf8proc. Kept apart from utf8.cpp so that
// only this file depends on the library's header.

#include <utf8proc.h>

#include <cstdlib>

#include "platform/text/utf8.h"

namespace platform::text {
namespace {

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string Normalize(std::string_view s, int options) {
  // ASCII is in every normal form already; it is also the common case for
  // paths, so skip the library's allocation.
  if (IsAscii(s)) return std::string(s);
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()), &out,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | options));
  if (n < 0) return std::string(s);  // invalid UTF-8 (or out of memory): leave it alone
  std::string result(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  std::free(out);
  return result;
}

}  // namespace

std::string ToNfc(std::string_view s) { return Normalize(s, UTF8PROC_COMPOSE); }

std::string ToNfd(std::string_view s) { return Normalize(s, UTF8PROC_DECOMPOSE); }

}  // namespace platform::text
