#include "platform/text/known_secrets.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/text/base64.h"
#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace platform::text {
namespace {

constexpr size_t kNoMatch = std::string_view::npos;
constexpr char32_t kNotACharacter = 0xFFFFFFFF;  // an invalid byte: matched only byte by byte

// One character of a value: its code point and its bytes.
struct Unit {
  char32_t cp;
  std::string_view raw;
};

std::vector<Unit> Units(std::string_view value) {
  std::vector<Unit> out;
  size_t pos = 0;
  while (pos < value.size()) {
    const size_t start = pos;
    char32_t cp = DecodeRune(value, &pos);
    std::string_view raw = value.substr(start, pos - start);
    if (cp == 0xFFFD && raw != "\xEF\xBF\xBD") cp = kNotACharacter;
    out.push_back(Unit{cp, raw});
  }
  return out;
}

// The code unit of "uXXXX" at text[at], or -1.
int32_t EscapedUnit(std::string_view text, size_t at) {
  if (at + 5 > text.size() || text[at] != 'u') return -1;
  int32_t unit = 0;
  for (size_t i = at + 1; i < at + 5; ++i) {
    const int v = HexValue(text[i]);
    if (v < 0) return -1;
    unit = unit * 16 + v;
  }
  return unit;
}

// The text being masked, with the last run of backslashes found in it: every
// needle tried at one place asks for the same run, and a run is as long as
// the text at worst, so it is measured once.
class Text {
 public:
  explicit Text(std::string_view text) : text_(text) {}

  std::string_view view() const { return text_; }

  // Where the run of backslashes that holds text[at] ends.
  size_t RunEnd(size_t at) {
    if (at < run_start_ || at >= run_end_) {
      const size_t end = text_.find_first_not_of('\\', at);
      run_start_ = at;
      run_end_ = end == kNoMatch ? text_.size() : end;
    }
    return run_end_;
  }

 private:
  std::string_view text_;
  size_t run_start_ = 0;
  size_t run_end_ = 0;
};

// The character a short escape letter stands for, or kNotACharacter.
char32_t ShortEscape(char letter) {
  switch (letter) {
    case '"':
    case '/': return static_cast<char32_t>(letter);
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    default: return kNotACharacter;
  }
}

// Where the JSON-escaped form of `u` that starts with the backslash at
// text[at] ends, or kNoMatch. A run of backslashes before an escape is what
// nesting leaves ("\/" escaped again is "\\\/"), so a run of any length is
// taken; a backslash of the value itself is such a run alone.
size_t MatchEscaped(Text& t, size_t at, const Unit& u) {
  const std::string_view text = t.view();
  const size_t letter = t.RunEnd(at);
  if (u.cp == '\\') return letter;
  if (letter >= text.size()) return kNoMatch;
  if (text[letter] != 'u') return ShortEscape(text[letter]) == u.cp ? letter + 1 : kNoMatch;
  const int32_t unit = EscapedUnit(text, letter);
  if (u.cp < 0x10000) return unit == static_cast<int32_t>(u.cp) ? letter + 5 : kNoMatch;
  // Beyond the basic plane: two escaped surrogates, the second as deep as the first.
  const char32_t v = u.cp - 0x10000;
  if (unit != static_cast<int32_t>(0xD800 + (v >> 10))) return kNoMatch;
  const size_t second = letter + 5;
  if (second >= text.size() || text[second] != '\\') return kNoMatch;
  const size_t letter2 = t.RunEnd(second);
  if (EscapedUnit(text, letter2) != static_cast<int32_t>(0xDC00 + (v & 0x3FF))) return kNoMatch;
  return letter2 + 5;
}

// The byte "%XX" at text[at] stands for, or -1.
int PercentByte(std::string_view text, size_t at) {
  if (at + 2 >= text.size()) return -1;
  const int hi = HexValue(text[at + 1]);
  const int lo = HexValue(text[at + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Where `u` written byte by byte, each byte as it is or as "%XX", ends.
size_t MatchBytes(std::string_view text, size_t at, const Unit& u) {
  for (const char b : u.raw) {
    if (at < text.size() && text[at] == '%') {
      const int byte = PercentByte(text, at);
      if (byte >= 0 && static_cast<char>(byte) == b) {
        at += 3;
        continue;
      }
    }
    if (at >= text.size() || text[at] != b) return kNoMatch;
    ++at;
  }
  return at;
}

// Where one form of `u` that starts at text[at] ends, or kNoMatch.
size_t MatchUnit(Text& t, size_t at, const Unit& u) {
  const std::string_view text = t.view();
  if (at >= text.size()) return kNoMatch;
  if (text[at] == '\\' && u.cp != kNotACharacter) return MatchEscaped(t, at, u);
  return MatchBytes(text, at, u);
}

// The size of the line break at text[at] ("\n" or "\r\n"), or 0.
size_t LineBreak(std::string_view text, size_t at) {
  if (at < text.size() && text[at] == '\n') return 1;
  if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n') return 2;
  return 0;
}

// One form of a value to look for: the value itself, or a piece of its
// base64 form.
struct Needle {
  std::string_view raw;
  std::vector<Unit> units;
  size_t leading_backslashes;  // of `raw`
  // A value that holds line breaks of its own is not looked for split across
  // lines: the breaks a match spans are kept after the mask, and they would
  // rebuild such a value.
  bool may_split;
};

Needle MakeNeedle(std::string_view raw) {
  const size_t leading = raw.find_first_not_of('\\');
  return Needle{raw, Units(raw), leading == kNoMatch ? raw.size() : leading, raw.find_first_of("\r\n") == kNoMatch};
}

// One occurrence: where it ends and the line breaks it spans, which the
// mask keeps so that the text keeps its lines.
struct Occurrence {
  size_t end = kNoMatch;
  std::string breaks;
};

Occurrence MatchNeedle(Text& t, size_t at, const Needle& needle) {
  const std::string_view text = t.view();
  Occurrence found;
  // The forms can read one text two ways (a value holding "%25" or "\\\\"
  // is also the escape of "%" or "\\"), and each character is matched
  // greedily; the value as it is, the form that matters most, is looked for
  // first so that no such reading can hide it.
  if (text.compare(at, needle.raw.size(), needle.raw) == 0) {
    found.end = at + needle.raw.size();
    return found;
  }
  for (size_t i = 0; i < needle.units.size(); ++i) {
    size_t end = MatchUnit(t, at, needle.units[i]);
    if (end == kNoMatch && i > 0 && needle.may_split) {
      const size_t br = LineBreak(text, at);
      if (br > 0) {
        end = MatchUnit(t, at + br, needle.units[i]);
        if (end != kNoMatch) found.breaks.append(text.substr(at, br));
      }
    }
    if (end == kNoMatch) return Occurrence{};
    at = end;
  }
  found.end = at;
  return found;
}

// The characters of the base64 form of `value` (in the URL-safe alphabet
// when `url`) that its own bytes decide, when it starts `offset` bytes into
// a group of three. They never reach the padding.
std::string Base64Core(std::string_view value, size_t offset, bool url) {
  std::string padded(offset, '\0');
  padded.append(value);
  std::string encoded = url ? Base64UrlEncode(padded) : Base64Encode(padded);
  const size_t first = (8 * offset + 5) / 6;
  const size_t last = 8 * (offset + value.size()) / 6;
  if (last <= first) return {};
  return encoded.substr(first, last - first);
}

// The first code unit of the escape whose run of backslashes holds
// text[at] (a surrogate for a character beyond the basic plane), or
// kNotACharacter when the run starts no escape.
char32_t EscapedFirstUnit(Text& t, size_t at) {
  const std::string_view text = t.view();
  const size_t letter = t.RunEnd(at);
  if (letter >= text.size()) return kNotACharacter;
  if (text[letter] != 'u') return ShortEscape(text[letter]);
  const int32_t unit = EscapedUnit(text, letter);
  return unit < 0 ? kNotACharacter : static_cast<char32_t>(unit);
}

bool MayFollow(char next, const Needle& n) {
  return next == n.raw[1] || next == '%' || next == '\\' || next == '\n' || next == '\r';
}

// Where to go on after a run of backslashes from whose start nothing
// matched. An escape reads the same from anywhere in its run, so the only
// thing that can start later in the run is a value that itself begins with
// backslashes, as it is: where just as many are left.
size_t AfterRun(Text& t, size_t at, const std::vector<Needle>& needles) {
  const std::string_view text = t.view();
  const size_t run_end = t.RunEnd(at);
  size_t next = run_end;
  for (const Needle& n : needles) {
    if (n.leading_backslashes == 0 || n.leading_backslashes >= run_end - at) continue;
    const size_t from = run_end - n.leading_backslashes;
    if (from < next && text.compare(from, n.raw.size(), n.raw) == 0) next = from;
  }
  return next;
}

}  // namespace

// Every form to look for, built once per set of values: the needles, longest
// first, and for each byte the needles whose value starts with it as it is.
struct KnownSecrets::Index {
  std::vector<std::string> texts;  // the values and the base64 pieces the needles view
  std::vector<Needle> needles;
  std::array<std::vector<uint32_t>, 256> by_first_byte;
  std::array<bool, 256> starts{};
  std::array<bool, 256> held{};  // the bytes any form may hold

  Index(const std::vector<std::string>& values, size_t min_size) {
    texts = values;
    for (const std::string& value : values) {
      for (size_t offset = 0; offset < 3; ++offset) {
        for (const bool url : {false, true}) {
          std::string core = Base64Core(value, offset, url);
          if (core.size() < min_size) continue;
          if (std::find(texts.begin(), texts.end(), core) == texts.end()) texts.push_back(std::move(core));
        }
      }
    }
    // The needles view `texts`, which does not change from here on.
    for (const std::string& text : texts) needles.push_back(MakeNeedle(text));
    std::stable_sort(needles.begin(), needles.end(),
                     [](const Needle& a, const Needle& b) { return a.raw.size() > b.raw.size(); });
    for (uint32_t i = 0; i < needles.size(); ++i) {
      const auto first = static_cast<unsigned char>(needles[i].raw.front());
      by_first_byte[first].push_back(i);
      starts[first] = true;
    }
    starts['\\'] = true;
    starts['%'] = true;
    // The values' own bytes, letters and digits (base64, hex digits, escape
    // letters), "+/-_" (base64), backslashes, "%" and line breaks.
    for (const std::string& value : values) {
      for (const char c : value) held[static_cast<unsigned char>(c)] = true;
    }
    for (int c = 0; c < 0x80; ++c) {
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) held[c] = true;
    }
    for (const char c : std::string_view("+/-_\\%\r\n")) held[static_cast<unsigned char>(c)] = true;
  }
};

KnownSecrets::KnownSecrets(std::string mask, size_t min_size) : mask_(std::move(mask)), min_size_(min_size) {}

void KnownSecrets::Add(std::string_view value) {
  if (value.size() < min_size_ || value.empty()) return;
  if (std::find(values_.begin(), values_.end(), value) != values_.end()) return;
  values_.emplace_back(value);
  std::stable_sort(values_.begin(), values_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  index_ = std::make_shared<const Index>(values_, min_size_);
}

bool KnownSecrets::MayHold(char c) const { return index_ != nullptr && index_->held[static_cast<unsigned char>(c)]; }

size_t KnownSecrets::LongestForm() const {
  size_t longest = 0;
  for (const std::string& value : values_) longest = std::max(longest, value.size());
  // A character's longest form: a surrogate pair escaped at some depth,
  // each byte of it percent-encoded, and a line break before it.
  return longest * 64;
}

std::string KnownSecrets::Mask(std::string_view text) const {
  if (index_ == nullptr || text.empty()) return std::string(text);
  const Index& index = *index_;
  Text t(text);
  std::string out;
  size_t copied = 0;
  size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (!index.starts[c]) {
      ++at;
      continue;
    }
    Occurrence found;
    if (c == '\\') {
      // Only needles whose first character this escape writes, or that
      // begin with backslashes themselves, can start here.
      const char32_t unit = EscapedFirstUnit(t, at);
      for (const Needle& n : index.needles) {
        const char32_t first = n.units.front().cp;
        const char32_t want = first < 0x10000 ? first : 0xD800 + ((first - 0x10000) >> 10);
        if (n.leading_backslashes == 0 && want != unit) continue;
        found = MatchNeedle(t, at, n);
        if (found.end != kNoMatch) break;
      }
      if (found.end == kNoMatch) {
        at = AfterRun(t, at, index.needles);
        continue;
      }
    } else if (c == '%') {
      const int byte = PercentByte(text, at);
      for (const Needle& n : index.needles) {
        if (n.raw.front() != '%' && static_cast<unsigned char>(n.raw.front()) != byte) continue;
        found = MatchNeedle(t, at, n);
        if (found.end != kNoMatch) break;
      }
    } else {
      const char next = at + 1 < text.size() ? text[at + 1] : '\0';
      for (const uint32_t i : index.by_first_byte[c]) {
        const Needle& n = index.needles[i];
        if (n.raw.size() > 1 && n.units.front().raw.size() == 1 && !MayFollow(next, n)) continue;
        found = MatchNeedle(t, at, n);
        if (found.end != kNoMatch) break;
      }
    }
    if (found.end == kNoMatch) {
      ++at;
      continue;
    }
    out.append(text.substr(copied, at - copied));
    out.append(mask_);
    out.append(found.breaks);
    copied = at = found.end;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace platform::text
