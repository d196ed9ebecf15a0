#include "platform/text/escape_reader.h"

#include <string>
#include <string_view>

#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace platform::text {
namespace {

constexpr char32_t kNone = 0xFFFFFFFF;
constexpr size_t kMore = 0;  // a reading that needs more bytes to decide
// A reading that left a symbol at the front of the queue to be read again.
constexpr size_t kReread = static_cast<size_t>(-1);

int Hex(uint32_t c) { return c > 0xFF ? -1 : HexValue(static_cast<char>(c)); }

// The named references of the ASCII punctuation a token may hold.
char32_t NamedReference(std::string_view name) {
  struct Named {
    std::string_view name;
    char32_t c;
  };
  static constexpr Named kNames[] = {
      {"amp", '&'},   {"lt", '<'},    {"gt", '>'},     {"quot", '"'},   {"apos", '\''},  {"sol", '/'},
      {"bsol", '\\'}, {"plus", '+'},  {"equals", '='}, {"period", '.'}, {"lowbar", '_'}, {"hyphen", '-'},
      {"dash", '-'},  {"colon", ':'}, {"semi", ';'},   {"num", '#'},    {"percnt", '%'}, {"commat", '@'},
      {"excl", '!'},  {"quest", '?'}, {"dollar", '$'}, {"comma", ','},  {"ast", '*'},    {"lpar", '('},
      {"rpar", ')'},  {"lsqb", '['},  {"rsqb", ']'},   {"lcub", '{'},   {"rcub", '}'},   {"verbar", '|'},
      {"tilde", '~'}, {"grave", '`'}, {"Hat", '^'},
  };
  for (const Named& n : kNames) {
    if (n.name == name) return n.c;
  }
  return kNone;
}

// The longest reference read: "&#x" or "&#", up to 8 digits, ";".
constexpr size_t kReferenceBytes = 12;

}  // namespace

int EscapeReader::ShortEscapeOf(uint32_t letter) {
  switch (letter) {
    case '"':
    case '/': return static_cast<int>(letter);
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    default: return -1;
  }
}

void EscapeReader::Push(char byte, uint64_t pos, std::vector<Symbol>* out) {
  const auto b = static_cast<unsigned char>(byte);
  if (!percent_) {
    if (b != '%') {
      PushDecoded(b, pos, pos + 1, out);
      return;
    }
    percent_ = true;
    percent_start_ = pos;
    percent_depth_ = 0;
    percent_digit_ = false;
    return;
  }
  if (HexValue(byte) >= 0) {
    if (!percent_digit_) {
      percent_digit_ = true;
      percent_first_ = byte;
      percent_first_pos_ = pos;
      return;
    }
    const auto value = static_cast<uint32_t>(HexValue(percent_first_) * 16 + HexValue(byte));
    percent_digit_ = false;
    ++percent_depth_;
    // A decoded '%' may start another escape: "%252F" is "%2F" encoded again.
    if (value == '%' && percent_depth_ < kPercentDepth) {
      percent_decoded_end_ = pos + 1;
      return;
    }
    percent_ = false;
    PushDecoded(value, percent_start_, pos + 1, out);
    return;
  }
  FlushPercent(out);
  Push(byte, pos, out);
}

// The escape being read ends short: its '%' (as it is, or decoded) and a
// lone digit are read as they are.
void EscapeReader::FlushPercent(std::vector<Symbol>* out) {
  percent_ = false;
  const uint64_t end = percent_depth_ == 0 ? percent_start_ + 1 : percent_decoded_end_;
  PushDecoded('%', percent_start_, end, out);
  if (percent_digit_) {
    PushDecoded(static_cast<unsigned char>(percent_first_), percent_first_pos_, percent_first_pos_ + 1, out);
  }
}

size_t EscapeReader::SkipRepeats(const unsigned char* data, size_t n, uint64_t pos) {
  if (n == 0) return 0;
  if (percent_) {
    if (percent_depth_ != 0 || percent_digit_ || !pending_.empty() || data[0] != '%') return 0;
    size_t k = 0;
    while (k < n && data[k] == '%') ++k;
    percent_start_ = pos + k - 1;
    return k;
  }
  if (pending_.size() != kBackslashRun || data[0] != '\\') return 0;
  for (size_t i = 0; i < kBackslashRun; ++i) {
    const Symbol& b = pending_[i];
    if (b.value != '\\' || b.end != b.start + 1 || b.end != pos - kBackslashRun + i + 1) return 0;
  }
  size_t k = 0;
  while (k < n && data[k] == '\\') ++k;
  pending_.pop_front(kBackslashRun);
  for (uint64_t at = pos + k - kBackslashRun; at < pos + k; ++at) pending_.push_back(Symbol{'\\', at, at + 1});
  return k;
}

void EscapeReader::End(std::vector<Symbol>* out) {
  if (percent_) FlushPercent(out);
  while (!pending_.empty()) ReadPending(true, out);
}

void EscapeReader::PushDecoded(uint32_t byte, uint64_t start, uint64_t end, std::vector<Symbol>* out) {
  if (pending_.empty() && byte != '\\' && byte != '&') {
    out->push_back(Symbol{byte, start, end});
    return;
  }
  pending_.push_back(Symbol{byte, start, end});
  while (!pending_.empty() && ReadPending(false, out)) {
  }
}

bool EscapeReader::ReadPending(bool at_end, std::vector<Symbol>* out) {
  const uint32_t first = pending_.front().value;
  size_t used = 1;
  if (first == '\\') {
    used = ReadBackslashes(at_end, out);
  } else if (first == '&') {
    used = ReadReference(at_end, out);
  } else {
    out->push_back(pending_.front());
  }
  if (used == kMore) return false;
  if (used != kReread) pending_.pop_front(used);
  return true;
}

void EscapeReader::EmitCharacter(char32_t c, size_t used, std::vector<Symbol>* out) {
  const uint64_t start = pending_.front().start;
  const uint64_t end = pending_[used - 1].end;
  if (c == kNone) {
    out->push_back(Symbol{kOpaque, start, end});
    return;
  }
  std::string bytes;
  AppendRune(&bytes, c);
  for (const char b : bytes) out->push_back(Symbol{static_cast<unsigned char>(b), start, end});
}

// A run of backslashes at the front of pending_: an escape read at any depth
// of nesting, or a backslash of the text. Returns the symbols used.
size_t EscapeReader::ReadBackslashes(bool at_end, std::vector<Symbol>* out) {
  const Pending& p = pending_;
  auto run_at = [&p](size_t from) {
    size_t end = from;
    while (end < p.size() && p[end].value == '\\') ++end;
    return end - from;
  };
  const size_t run = run_at(0);
  // A run deeper than any nesting read: its first backslash is one of the text.
  auto backslash = [&](size_t used) {
    out->push_back(Symbol{'\\', p.front().start, p[used - 1].end});
    return used;
  };
  if (run > kBackslashRun) return backslash(1);
  if (run == p.size()) return at_end ? backslash(run) : kMore;
  const uint32_t letter = p[run].value;
  if (const int c = ShortEscapeOf(letter); c >= 0) {
    EmitCharacter(static_cast<char32_t>(c), run + 1, out);
    return run + 1;
  }
  if (letter != 'u') return backslash(run);
  // The code unit of "uXXXX" at p[at]: -1 when it is not one, -2 when the
  // bytes so far may still make one.
  auto unit_at = [&p](size_t at) {
    int32_t unit = 0;
    for (size_t i = at + 1; i < at + 5; ++i) {
      if (i >= p.size()) return -2;
      const int v = Hex(p[i].value);
      if (v < 0) return -1;
      unit = unit * 16 + v;
    }
    return unit;
  };
  const int32_t unit = unit_at(run);
  if (unit == -2) return at_end ? backslash(run) : kMore;
  if (unit < 0) return backslash(run);
  const size_t first_end = run + 5;
  if (unit == '&') {
    // A JSON writer that keeps its strings safe in HTML writes every '&' so,
    // those of the character references in a text too: the escaped '&'
    // starts a reference as a plain one does.
    pending_.Collapse(first_end, Symbol{'&', p.front().start, p[first_end - 1].end});
    return kReread;
  }
  if (unit < 0xD800 || unit > 0xDFFF) {
    EmitCharacter(static_cast<char32_t>(unit), first_end, out);
    return first_end;
  }
  auto opaque = [&] {
    EmitCharacter(kNone, first_end, out);
    return first_end;
  };
  if (unit >= 0xDC00) return opaque();
  // A high surrogate: the low one follows as another escape.
  const size_t run2 = run_at(first_end);
  if (first_end + run2 == p.size() && run2 <= kBackslashRun) return at_end ? opaque() : kMore;
  if (run2 == 0 || run2 > kBackslashRun || p[first_end + run2].value != 'u') return opaque();
  const int32_t low = unit_at(first_end + run2);
  if (low == -2) return at_end ? opaque() : kMore;
  if (low < 0xDC00 || low > 0xDFFF) return opaque();
  const size_t used = first_end + run2 + 5;
  EmitCharacter(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00), used,
                out);
  return used;
}

// An HTML character reference at the front of pending_, or a '&' of the
// text. Returns the symbols used.
size_t EscapeReader::ReadReference(bool at_end, std::vector<Symbol>* out) {
  const Pending& p = pending_;
  auto ampersand = [&] {
    out->push_back(p.front());
    return size_t{1};
  };
  auto more = [&] { return at_end ? ampersand() : kMore; };
  if (p.size() < 2) return more();
  if (p[1].value == '#') {
    size_t at = 2;
    if (at >= p.size()) return more();
    const bool hex = p[at].value == 'x' || p[at].value == 'X';
    if (hex) ++at;
    const size_t digits_from = at;
    char32_t c = 0;
    for (;; ++at) {
      if (at >= kReferenceBytes) return ampersand();
      if (at >= p.size()) return more();
      const uint32_t v = p[at].value;
      if (v == ';') break;
      const int d = hex ? Hex(v) : (v >= '0' && v <= '9' ? static_cast<int>(v - '0') : -1);
      if (d < 0) return ampersand();
      c = c * (hex ? 16 : 10) + static_cast<char32_t>(d);
      if (c > 0x10FFFF) return ampersand();
    }
    if (at == digits_from || c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return ampersand();
    EmitCharacter(c, at + 1, out);
    return at + 1;
  }
  std::string name;
  for (size_t at = 1;; ++at) {
    if (at >= kReferenceBytes) return ampersand();
    if (at >= p.size()) return more();
    const uint32_t v = p[at].value;
    if (v == ';') {
      const char32_t c = NamedReference(name);
      if (c == kNone) return ampersand();
      EmitCharacter(c, at + 1, out);
      return at + 1;
    }
    if (!((v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z'))) return ampersand();
    name += static_cast<char>(v);
  }
}

}  // namespace platform::text
