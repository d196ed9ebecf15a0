/*
 * UTF-8 helpers built on one decoding step that yields a character or the replacement for an
 * invalid run: trimming Unicode whitespace, validating and repairing text, encoding characters,
 * counting and truncating at character boundaries, and finding an unfinished sequence at the end
 * of a text. Invalid bytes are never trimmed or treated as space; they stop a trim where they
 * stand.
 */
#include "platform/text/utf8.h"

#include <cstdint>

#include "platform/text/utf8_sequence.h"

namespace platform::text {
namespace {

// U+FFFD, returned for every invalid run and for characters that cannot be encoded.
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One step of decoding. `length` is the number of bytes the step covers: a
// whole character when `valid`, otherwise the maximal invalid subpart (the
// lead byte plus the continuation bytes that were still acceptable before the
// sequence broke off), which is at least one byte.
struct Step {
  char32_t rune;
  size_t length;
  bool valid;
};

Step DecodeStep(std::string_view s, size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const Utf8Scan scan = ScanUtf8Sequence(p, s.size() - pos);
  if (!scan.complete) return {kReplacement, scan.length, false};
  if (scan.length == 1) return {p[0], 1, true};
  // The lead byte keeps 7 - length bits; each continuation byte 6.
  char32_t rune = p[0] & (0x7F >> scan.length);
  for (size_t i = 1; i < scan.length; ++i) rune = (rune << 6) | (p[i] & 0x3F);
  return {rune, scan.length, true};
}

// The last character of a non-empty `s` (an invalid byte counts as one).
Step DecodeLastStep(std::string_view s) {
  const size_t end = s.size();
  size_t start = end - 1;
  // For "aé" (61 C3 A9), start walks back from A9 to C3, whose step ends at the text's end, so "é"
  // is returned; a stray continuation after a whole character yields one invalid byte.
  const size_t floor = end >= 4 ? end - 4 : 0;
  while (start > floor && IsContinuation(static_cast<unsigned char>(s[start]))) --start;
  const Step step = DecodeStep(s, start);
  if (step.valid && start + step.length == end) return step;
  return {kReplacement, 1, false};
}

}  // namespace

bool IsSpace(char32_t c) {
  if (c <= 0xFF) {
    // ASCII tab through carriage return and space, plus NEL and no-break space.
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0;
  }
  if (c >= 0x2000 && c <= 0x200A) return true;
  switch (c) {
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return false;
  }
}

std::string Trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

std::string FirstNonEmpty(std::initializer_list<std::string_view> values) {
  for (std::string_view value : values) {
    std::string_view trimmed = TrimSpace(value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    const Step step = DecodeStep(s, start);
    // An invalid byte stops the trim, so text beginning with one keeps all its leading space
    // behind it.
    if (!step.valid || !IsSpace(step.rune)) break;
    start += step.length;
  }
  s.remove_prefix(start);
  while (!s.empty()) {
    const Step step = DecodeLastStep(s);
    if (!step.valid || !IsSpace(step.rune)) break;
    s.remove_suffix(step.length);
  }
  return s;
}

std::string_view TrimTrailingChars(std::string_view s, std::string_view chars) {
  const size_t last = s.find_last_not_of(chars);
  return s.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// A text of slashes alone becomes empty.
std::string TrimTrailingSlashes(std::string_view s) { return std::string(TrimTrailingChars(s, "/")); }

std::string_view TrimChars(std::string_view s, std::string_view chars) {
  const size_t first = s.find_first_not_of(chars);
  // Every byte is in `chars`: an empty view at the end of `s`.
  if (first == std::string_view::npos) return s.substr(s.size());
  const size_t last = s.find_last_not_of(chars);
  return s.substr(first, last - first + 1);
}

bool IsValidUtf8(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    const Step step = DecodeStep(s, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

std::string ToValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const Step step = DecodeStep(s, pos);
    if (step.valid) {
      out.append(s.substr(pos, step.length));
    } else {
      // Each invalid run, however many bytes, becomes one U+FFFD.
      AppendRune(&out, kReplacement);
    }
    pos += step.length;
  }
  return out;
}

char32_t DecodeRune(std::string_view s, size_t* pos) {
  if (*pos >= s.size()) return kReplacement;
  const Step step = DecodeStep(s, *pos);
  *pos += step.valid ? step.length : 1;
  return step.rune;
}

void AppendRune(std::string* out, char32_t c) {
  // Surrogates and values past U+10FFFF are encoded as U+FFFD, so the output is always valid
  // UTF-8. U+20AC takes the three-byte branch: E2 82 AC.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t RuneCount(std::string_view s) {
  size_t count = 0;
  for (size_t pos = 0; pos < s.size(); ++count) DecodeRune(s, &pos);
  return count;
}

std::string_view TruncateBytes(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // Only a character that starts at most three bytes before the cut can
  // straddle it; stray continuation bytes are characters of their own.
  size_t start = max_bytes;
  // For "aé" with max_bytes 2, start moves back to 1, the two-byte step from there ends past the
  // cut, and "a" is returned.
  const size_t floor = max_bytes >= 3 ? max_bytes - 3 : 0;
  while (start > floor && IsContinuation(static_cast<unsigned char>(s[start]))) --start;
  const Step step = DecodeStep(s, start);
  // start < max_bytes keeps a character that begins exactly at the cut from cutting the text
  // short.
  if (step.valid && start < max_bytes && start + step.length > max_bytes) return s.substr(0, start);
  return s.substr(0, max_bytes);
}

std::string_view TruncateRunes(std::string_view s, size_t max_runes) {
  size_t pos = 0;
  for (size_t n = 0; n < max_runes && pos < s.size(); ++n) DecodeRune(s, &pos);
  return s.substr(0, pos);
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Only ASCII letters are folded; every other byte must be equal.
bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// How many bytes at the end begin a sequence that more bytes could still complete, or 0. A text
// ending E2 82 returns 2; one ending E0 80 returns 0, as 80 is below E0's least second byte.
size_t IncompleteUtf8Tail(std::string_view text) {
  // The lead byte of the last character is at most three bytes back.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto lead = static_cast<unsigned char>(text[text.size() - back]);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte
    size_t length = 0;
    unsigned char low = 0x80;  // the range of the byte after the lead
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    // An ASCII or invalid lead has length 0, and a sequence already whole has back == length;
    // neither is unfinished.
    if (back >= length) return 0;  // complete, or no lead of a longer one
    if (back >= 2) {
      const auto second = static_cast<unsigned char>(text[text.size() - back + 1]);
      if (second < low || second > high) return 0;
    }
    return back;
  }
  return 0;
}

}  // namespace platform::text
