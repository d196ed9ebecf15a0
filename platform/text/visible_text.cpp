/*
 * Turns untrusted text into a form where control characters, C1 codes and bidirectional overrides
 * show as escapes. MakeVisible and MakeVisibleKeepingLines both call one worker and differ only in
 * a flag. The worker first repairs the input with ToValidUtf8, then decodes it rune by rune. It
 * copies printable characters as their original bytes and writes the rest as escapes. In
 * keep-lines mode, text that passes IsPlainAsciiLines is returned at once.
 */
#include "platform/text/visible_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/utf8.h"

namespace platform::text {
namespace {

std::string Visible(std::string_view text, bool keep_lines) {
  // Only keep-lines mode may take the shortcut: in MakeVisible mode, plain ASCII can still hold
  // backslashes, line feeds and tabs that need escaping.
  if (keep_lines && IsPlainAsciiLines(text)) return std::string(text);
  std::string valid = platform::text::ToValidUtf8(text);
  std::string out;
  size_t pos = 0;
  while (pos < valid.size()) {
    size_t at = pos;
    char32_t c = platform::text::DecodeRune(valid, &pos);
    char buf[16];
    // This test comes before the escape branches, so line feeds and tabs survive in keep-lines
    // mode; \r is still escaped.
    if (keep_lines && (c == '\n' || c == '\t')) {
      out += static_cast<char>(c);
    } else if (c == '\\' && !keep_lines) {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      out += buf;
    } else if ((c >= 0x80 && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)) {
      snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(valid, at, pos - at);
    }
  }
  return out;
}

}  // namespace

std::string MakeVisible(std::string_view text) { return Visible(text, false); }

std::string MakeVisibleKeepingLines(std::string_view text) { return Visible(text, true); }

bool IsPlainAsciiLines(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\n' || c == '\t'; });
}

}  // namespace platform::text
