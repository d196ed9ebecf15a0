/*
 * Writes text in double quotes, reading it as UTF-8 one character at a time with utf8proc. Quotes,
 * backslashes and the C control letters get short escapes, and other characters that do not print
 * get a hex escape sized to their code point. Each byte that starts no valid character gets an
 * escape of its own.
 */
#include "platform/text/quote.h"

#include <utf8proc.h>

#include <cstdio>

namespace platform::text {
namespace {

// The blank is a space separator too, so it is let through first; every other separator, control,
// format, surrogate, private-use or unassigned code point is escaped.
bool IsPrintable(utf8proc_int32_t c) {
  if (c == ' ') return true;
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_CN:  // unassigned
    case UTF8PROC_CATEGORY_CC:  // control
    case UTF8PROC_CATEGORY_CF:  // format
    case UTF8PROC_CATEGORY_CS:  // surrogate
    case UTF8PROC_CATEGORY_CO:  // private use
    case UTF8PROC_CATEGORY_ZS:  // spaces other than the blank
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return false;
    default: return true;
  }
}

void AppendEscape(std::string* out, const char* format, unsigned value) {
  // The widest escape, "\U" and eight digits, needs 11 bytes with its NUL.
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  *out += buf;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t pos = 0;
  const auto size = static_cast<utf8proc_ssize_t>(s.size());
  while (pos < size) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, size - pos, &c);
    // Stepping one byte lets the characters after a bad byte still be read.
    if (n <= 0) {  // an invalid byte is shown as itself, escaped
      AppendEscape(&out, "\\x%02x", bytes[pos]);
      ++pos;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (IsPrintable(c)) {
          out.append(s.substr(static_cast<size_t>(pos), static_cast<size_t>(n)));
        } else if (c < 0x80) {
          AppendEscape(&out, "\\x%02x", static_cast<unsigned>(c));
        } else if (c < 0x10000) {
          AppendEscape(&out, "\\u%04x", static_cast<unsigned>(c));
        } else {
          AppendEscape(&out, "\\U%08x", static_cast<unsigned>(c));
        }
    }
    pos += n;
  }
  out += "\"";
  return out;
}

}  // namespace platform::text
