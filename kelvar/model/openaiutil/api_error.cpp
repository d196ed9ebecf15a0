/*
 * Formats a failed model API answer as an error tagged with kAPIErrorCode. The error holds the
 * method, the redacted and quoted URL, the status code with its standard text, and the raw "error"
 * member of the body. QuoteText keeps the URL on one line by escaping control bytes and invalid
 * UTF-8 bytes.
 */
#include "kelvar/model/openaiutil/api_error.h"

#include "kelvar/model/openaiutil/json_fields.h"
#include "platform/http/status.h"
#include "platform/http/url.h"
#include "platform/text/utf8.h"

namespace kelvar::model::openaiutil {

std::string QuoteText(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t start = pos;
    const char32_t c = platform::text::DecodeRune(s, &pos);
    // DecodeRune yields U+FFFD for bad bytes. A real U+FFFD in the input is told apart by its
    // three-byte encoding.
    const bool invalid = c == 0xFFFD && !s.substr(start).starts_with("\xEF\xBF\xBD");
    if (invalid || c < 0x20 || c == 0x7f) {
      const auto b = static_cast<unsigned char>(s[start]);
      switch (b) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          out += "\\x";
          out += kHex[b >> 4];
          out += kHex[b & 15];
      }
      // Only the first byte of a bad sequence is escaped and decoding resumes at the next byte, so
      // "\xC3(" becomes \xc3 followed by "(".
      pos = start + 1;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out.append(s.substr(start, pos - start));
  }
  out += '"';
  return out;
}

platform::Error APIError(std::string_view method, std::string_view url, int status, std::string_view body) {
  std::string text(method);
  text += ' ';
  text += QuoteText(platform::http::RedactUrl(url));
  text += ": ";
  text += std::to_string(status);
  text += ' ';
  text += platform::http::StatusText(status);
  text += ' ';
  text += RawMember(body, "error");
  return platform::Error(std::move(text), kAPIErrorCode);
}

}  // namespace kelvar::model::openaiutil
