// The known-secrets matcher against a slow reference that tries every form
// of every value at every place, the streaming masker against the matcher,
// and a value planted in a form mixed character by character.
//
//   - Mask equals the reference: every occurrence of every form, as the
//     bytes are and as the escapes read (through one line break and its
//     indentation between two characters), masked leftmost first, the longer
//     of two at one place.
//   - Feeding the text in pieces, cut where the input says, gives Mask's
//     text.
//   - A value planted in a form whose characters each take an encoding of
//     their own survives in no form it was planted in, nor as it is.
//
// Input: one byte for the number of values (one or two) and, per value, one
// byte for its size (6 to 11) and its characters from a small alphabet; four
// bytes choosing the planted form's encodings; the text, each byte below
// 0x80 mapped onto a small alphabet of escape pieces, each from 0x80 to 0xBF
// the next character of a value in some encoding, and the rest as they are;
// a byte 0xFF also marks a cut for the stream.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/text/base64.h"
#include "platform/text/escape_reader.h"
#include "platform/text/known_secrets.h"
#include "platform/text/secret_stream.h"

namespace {

using platform::text::EscapeReader;

constexpr size_t kMinSize = 6;
constexpr size_t kIndent = 32;  // as the matcher reads
constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::string_view kValueAlphabet = "abab/+_-=\\%&\n";
constexpr std::string_view kTextAlphabet = "ab/+_-=\\%&#;xXunrt02F5Cf\r\n \t\"Yal*";

bool HoldsBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string Base64Core(std::string_view value, size_t offset, bool url) {
  std::string padded(offset, '\0');
  padded.append(value);
  const std::string encoded = url ? platform::text::Base64UrlEncode(padded) : platform::text::Base64Encode(padded);
  const size_t first = (8 * offset + 5) / 6;
  const size_t last = 8 * (offset + value.size()) / 6;
  return last <= first ? std::string() : encoded.substr(first, last - first);
}

std::string Hex(std::string_view value, bool upper) {
  std::string out;
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    out += upper ? kHex[b >> 4] : static_cast<char>(std::tolower(kHex[b >> 4]));
    out += upper ? kHex[b & 15] : static_cast<char>(std::tolower(kHex[b & 15]));
  }
  return out;
}

// The values here are ASCII, each character one UTF-16 unit.
std::string Utf16Le(std::string_view value) {
  std::string out;
  for (const char c : value) {
    out += c;
    out += '\0';
  }
  return out;
}

std::vector<std::string> Forms(const std::vector<std::string>& values) {
  std::vector<std::string> forms;
  for (const std::string& v : values) {
    forms.push_back(v);
    for (size_t offset = 0; offset < 3; ++offset) {
      for (const bool url : {false, true}) {
        std::string core = Base64Core(v, offset, url);
        if (core.size() >= kMinSize) forms.push_back(core);
      }
    }
    forms.push_back(Hex(v, false));
    forms.push_back(Hex(v, true));
    forms.push_back(Utf16Le(v));
  }
  return forms;
}

struct Occurrence {
  size_t start;
  size_t end;
  bool keep_breaks;
};

// Past one line break ("\r\n", "\r" or "\n") at symbol `at` and up to kIndent
// spaces or tabs after it; `at` itself when no break is there.
size_t PastBreak(const std::vector<EscapeReader::Symbol>& symbols, size_t at) {
  size_t j = at;
  if (j < symbols.size() && symbols[j].value == '\r') {
    ++j;
    if (j < symbols.size() && symbols[j].value == '\n') ++j;
  } else if (j < symbols.size() && symbols[j].value == '\n') {
    ++j;
  } else {
    return at;
  }
  for (size_t indent = 0; indent < kIndent && j < symbols.size(); ++indent, ++j) {
    if (symbols[j].value != ' ' && symbols[j].value != '\t') break;
  }
  return j;
}

std::string Reference(std::string_view text, const std::vector<std::string>& values) {
  const std::vector<std::string> forms = Forms(values);
  std::vector<Occurrence> found;
  for (size_t s = 0; s < text.size(); ++s) {
    for (const std::string& f : forms) {
      if (text.compare(s, f.size(), f) == 0) found.push_back(Occurrence{s, s + f.size(), !HoldsBreak(f)});
    }
  }
  EscapeReader reader;
  std::vector<EscapeReader::Symbol> symbols;
  for (size_t i = 0; i < text.size(); ++i) reader.Push(text[i], i, &symbols);
  reader.End(&symbols);
  for (size_t i = 0; i < symbols.size(); ++i) {
    for (const std::string& f : forms) {
      const bool split = !HoldsBreak(f);
      size_t j = i;
      bool whole = true;
      for (size_t k = 0; k < f.size() && whole; ++k, ++j) {
        if (k > 0 && split) j = PastBreak(symbols, j);
        whole = j < symbols.size() && symbols[j].value == static_cast<unsigned char>(f[k]);
      }
      if (whole) found.push_back(Occurrence{symbols[i].start, symbols[j - 1].end, split});
    }
  }
  std::sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::string out;
  size_t pos = 0;
  for (const Occurrence& o : found) {
    if (o.start < pos) continue;
    out.append(text.substr(pos, o.start - pos));
    out += "***";
    if (o.keep_breaks) {
      for (size_t p = o.start; p < o.end; ++p) {
        if (text[p] == '\r' || text[p] == '\n') out += text[p];
      }
    }
    pos = o.end;
  }
  out.append(text.substr(pos));
  return out;
}

// The byte `c` as it is (0-1), as "\u0026#xXX;" (2), "%XX" (3), "%25XX"
// (4), "\u00XX" (5), "&#xXX;" (6) or "\\\u00XX" (7).
std::string Encoded(char c, unsigned kind) {
  const auto b = static_cast<unsigned char>(c);
  const std::string hex{kHex[b >> 4], kHex[b & 15]};
  switch (kind) {
    case 2: return "\\u0026#x" + hex + ";";
    case 3: return "%" + hex;
    case 4: return "%25" + hex;
    case 5: return "\\u00" + hex;
    case 6: return "&#x" + hex + ";";
    case 7: return "\\\\\\u00" + hex;
    default: return std::string(1, c);
  }
}

// `value` with each character in an encoding `choice` picks for it: as it
// is, "%XX", "%25XX", a JSON "\u00XX" or short escape (nested or not), an
// HTML reference (its '&' as it is or JSON-escaped), and a line break with
// indentation before it.
std::string Planted(std::string_view value, uint32_t choice) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const auto b = static_cast<unsigned char>(value[i]);
    const uint32_t pick = (choice >> (2 * (i % 16))) & 7;
    if (i > 0 && pick == 7) out += (i % 2 == 0) ? "\r\n  " : "\\n";
    if (pick == 6) {
      out += "\\u0026#x" + std::string(1, kHex[b >> 4]) + kHex[b & 15] + ";";
      continue;
    }
    switch (pick % 6) {
      case 1: out += std::string("%") + kHex[b >> 4] + kHex[b & 15]; break;
      case 2: out += std::string("%25") + kHex[b >> 4] + kHex[b & 15]; break;
      case 3: out += std::string("\\u00") + kHex[b >> 4] + kHex[b & 15]; break;
      case 4: out += b == '/' ? "\\\\\\/" : std::string("\\\\\\u00") + kHex[b >> 4] + kHex[b & 15]; break;
      case 5: out += "&#x" + std::string(1, kHex[b >> 4]) + kHex[b & 15] + ";"; break;
      default: out += value[i]; break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzz::Text(data, size);
  if (in.empty()) return 0;
  const size_t count = 1 + static_cast<unsigned char>(in[0]) % 2;
  in.remove_prefix(1);
  std::vector<std::string> values;
  for (size_t v = 0; v < count; ++v) {
    if (in.empty()) return 0;
    const size_t n = kMinSize + static_cast<unsigned char>(in[0]) % 6;
    if (in.size() < 1 + n) return 0;
    std::string value;
    for (size_t i = 1; i <= n; ++i) value += kValueAlphabet[static_cast<unsigned char>(in[i]) % kValueAlphabet.size()];
    values.push_back(value);
    in.remove_prefix(1 + n);
  }
  if (in.size() < 4) return 0;
  uint32_t choice = 0;
  for (size_t i = 0; i < 4; ++i) choice = choice << 8 | static_cast<unsigned char>(in[i]);
  in.remove_prefix(4);
  std::string text;
  std::vector<size_t> cuts;
  std::vector<size_t> cursor(values.size(), 0);
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0xFF) cuts.push_back(text.size());
    if (b < 0x80) {
      text += kTextAlphabet[b % kTextAlphabet.size()];
    } else if (b < 0xC0) {
      // The next character of a value, in an encoding of its own, so that
      // texts hold values whole, cut short, split and started over.
      const size_t v = ((b - 0x80) >> 5) % values.size();
      if (((b >> 3) & 3) == 3) cursor[v] = 0;
      text += Encoded(values[v][cursor[v]], b & 7);
      cursor[v] = (cursor[v] + 1) % values[v].size();
    } else {
      text += c;
    }
  }

  platform::text::KnownSecrets secrets("***", kMinSize);
  for (const std::string& v : values) secrets.Add(v);
  std::vector<std::string> taken = secrets.values();

  const std::string masked = secrets.Mask(text);
  FUZZ_CHECK(masked == Reference(text, taken));

  platform::text::SecretStream stream(secrets);
  std::string streamed;
  size_t from = 0;
  for (const size_t cut : cuts) {
    streamed += stream.Feed(std::string_view(text).substr(from, cut - from));
    from = cut;
  }
  streamed += stream.Feed(std::string_view(text).substr(from));
  streamed += stream.Finish();
  FUZZ_CHECK(streamed == masked);

  // Planted after a space: an escape is read where it starts, so text that
  // ends in an unfinished one ("%2", "\\", "&#") would take the form's first
  // characters into it. A value holding a backslash, '%' or '&' reads two
  // ways once escaped ("\\\\" is one backslash escaped or two as they are),
  // and one holding a line break is never split; only the value as it is is
  // required of those.
  // A value that begins with a line break is rebuilt by the break another
  // occurrence split across lines keeps after its mask, with the text that
  // follows it: the text keeps its lines.
  for (const std::string& v : taken) {
    if (v.front() == '\r' || v.front() == '\n') return 0;
  }
  const std::string& value = taken.front();
  const bool ambiguous = value.find_first_of("\\%&\r\n") != std::string::npos;
  const std::string form = ambiguous ? value : Planted(value, choice);
  const size_t at = choice % (text.size() + 1);
  const std::string planted = text.substr(0, at) + " " + form + " " + text.substr(at);
  const std::string masked_planted = secrets.Mask(planted);
  FUZZ_CHECK(masked_planted.find(form) == std::string::npos);
  FUZZ_CHECK(masked_planted.find(value) == std::string::npos);
  return 0;
}
