#include "platform/json/internal/raw_scanner.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/json/internal/raw_index_builder.h"
#include "platform/json/internal/word_bytes.h"
#include "platform/json/json.h"
#include "platform/text/hex.h"
#include "platform/text/utf8.h"
#include "platform/text/utf8_sequence.h"

namespace platform::json::internal {
namespace {

using platform::text::HexValue;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHighSurrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool IsLowSurrogate(uint32_t cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// The number of bytes at the start of [p, p + n) that a string holds as
// they are: none a quote, a backslash or a control character. Looked at
// eight at a time (on little-endian machines, where the lowest byte of a
// word is the first in the text), as the long texts of prompts and results
// are read.
size_t PlainRun(const char* p, size_t n) {
  size_t i = 0;
  for (; std::endian::native == std::endian::little && i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t marks = AnyByteIs(w, '"') | AnyByteIs(w, '\\') | AnyByteBelow(w, 0x20);
    // The lowest mark is never in error: it is the first byte that ends the run.
    if (marks != 0) return i + static_cast<size_t>(std::countr_zero(marks)) / 8;
  }
  while (i < n && p[i] != '"' && p[i] != '\\' && static_cast<unsigned char>(p[i]) >= 0x20) ++i;
  return i;
}

// The largest decimal exponent of a finite double (DBL_MAX is 1.79e308).
constexpr int64_t kMaxDecimalExponent = 308;

}  // namespace

bool FitsDouble(std::string_view number) {
  // The decimal exponent of the first significant digit decides nearly
  // always, without converting anything: below 308 the number fits, above it
  // does not. Only at 308 is the number converted, which rounds as Parse's
  // reader does.
  size_t i = number.starts_with('-') ? 1 : 0;
  const size_t int_begin = i;
  while (i < number.size() && IsDigit(number[i])) ++i;
  const size_t int_end = i;
  size_t frac_begin = i, frac_end = i;
  if (i < number.size() && number[i] == '.') {
    frac_begin = ++i;
    while (i < number.size() && IsDigit(number[i])) ++i;
    frac_end = i;
  }
  int64_t exponent = 0;
  if (i < number.size()) {  // 'e' or 'E'
    ++i;
    const bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    for (; i < number.size(); ++i) {
      // Saturates far beyond any double's range, so that it cannot overflow.
      exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  int64_t lead = 0;  // the decimal exponent of the first non-zero digit
  const size_t first = number.find_first_not_of('0', int_begin);
  if (first < int_end) {
    lead = static_cast<int64_t>(int_end - first) - 1;
  } else {
    const size_t frac_first = number.find_first_not_of('0', frac_begin);
    if (frac_first >= frac_end) return true;  // zero
    lead = -static_cast<int64_t>(frac_first - frac_begin) - 1;
  }
  const int64_t magnitude = lead + exponent;
  if (magnitude != kMaxDecimalExponent) return magnitude < kMaxDecimalExponent;
  double value = 0;
  return std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc::result_out_of_range;
}

int Hex4Value(std::string_view s) {
  if (s.size() < 4) return -1;
  int v = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int digit = HexValue(s[k]);
    if (digit < 0) return -1;
    v = v << 4 | digit;
  }
  return v;
}

bool RawScanner::Fail(const char* context) {
  error_offset_ = pos_;
  error_at_end_ = AtEnd();
  error_context_ = context;
  return false;
}

Error RawScanner::error() const {
  if (error_at_end_) return Error("unexpected end of JSON input");
  return Error("invalid JSON at offset " + std::to_string(error_offset_) + ": " + error_context_);
}

void RawScanner::SkipSpace() {
  while (!AtEnd() && IsWhiteSpace(text_[pos_])) ++pos_;
}

bool RawScanner::Expect(char c, const char* context) {
  if (AtEnd() || text_[pos_] != c) return Fail(context);
  Emit(text_.substr(pos_, 1));
  ++pos_;
  return true;
}

bool RawScanner::Document() {
  if (!Value()) return false;
  SkipSpace();
  if (!AtEnd()) return Fail("invalid character after top-level value");
  return true;
}

bool RawScanner::Value() {
  // The containers entered and not yet closed, innermost last. Kept on the
  // heap rather than the call stack, so that deep input cannot overflow it.
  std::string open;
  auto member_key = [this] {
    SkipSpace();
    if (AtEnd() || Peek() != '"') return Fail("invalid character looking for beginning of object key string");
    if (!String()) return false;
    SkipSpace();
    return Expect(':', "invalid character after object key");
  };
  for (;;) {
    SkipSpace();
    if (AtEnd()) return Fail("invalid character looking for beginning of value");
    const char c = Peek();
    if (c == '{' || c == '[') {
      if (open.size() + static_cast<size_t>(outer_depth_) >= static_cast<size_t>(kMaxDepth)) {
        return Fail("exceeded max depth");
      }
      const char close = c == '{' ? '}' : ']';
      if (index_ != nullptr) index_->Open(pos_, c == '{');
      Emit(text_.substr(pos_++, 1));
      SkipSpace();
      if (!AtEnd() && Peek() == close) {
        Emit(text_.substr(pos_++, 1));
        if (index_ != nullptr) index_->Close(pos_);
      } else {
        open.push_back(c);
        if (c == '{' && !member_key()) return false;
        continue;  // the first element
      }
    } else {
      const size_t start = pos_;
      if (c == '"') {
        if (!String()) return false;
      } else if (c == 't' || c == 'f' || c == 'n') {
        if (!Literal()) return false;
      } else if (!Number()) {
        return false;
      }
      if (index_ != nullptr) index_->Scalar(start, pos_);
    }
    // A value is complete: close what ends here, or step to the next element.
    for (;;) {
      if (open.empty()) return true;
      const bool in_object = open.back() == '{';
      const char* context =
          in_object ? "invalid character after object key:value pair" : "invalid character after array element";
      SkipSpace();
      if (AtEnd()) return Fail(context);
      if (Peek() == (in_object ? '}' : ']')) {
        Emit(text_.substr(pos_++, 1));
        open.pop_back();
        if (index_ != nullptr) index_->Close(pos_);
        continue;
      }
      if (!Expect(',', context)) return false;
      if (in_object && !member_key()) return false;
      break;
    }
  }
}

bool RawScanner::String() {
  size_t run = pos_;  // start of the bytes not yet emitted
  ++pos_;             // the opening quote
  auto flush = [&] { Emit(text_.substr(run, pos_ - run)); };
  const bool as_is = !escape_html_ || out_ == nullptr;  // no byte is written otherwise than read
  for (;;) {
    if (as_is) pos_ += PlainRun(text_.data() + pos_, text_.size() - pos_);
    if (AtEnd()) return Fail("invalid character in string literal");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      flush();
      return true;
    }
    if (c < 0x20) return Fail("invalid character in string literal");
    if (c == '\\') {
      if (!Escape()) return false;
      continue;
    }
    if (escape_html_ && out_ != nullptr) {
      const char* escape = nullptr;
      size_t len = 1;
      if (c == '<') escape = "\\u003c";
      if (c == '>') escape = "\\u003e";
      if (c == '&') escape = "\\u0026";
      if (c == 0xE2 && pos_ + 2 < text_.size() && static_cast<unsigned char>(text_[pos_ + 1]) == 0x80 &&
          (static_cast<unsigned char>(text_[pos_ + 2]) & 0xFE) == 0xA8) {
        escape = text_[pos_ + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        len = 3;
      }
      if (c >= 0x80) {
        // Each byte that starts no valid sequence is written as the
        // writer writes it, so that the copy is valid UTF-8.
        len =
            text::Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text_.data()) + pos_, text_.size() - pos_);
        if (len == 0) {
          escape = "\\ufffd";
          len = 1;
        } else if (escape == nullptr) {
          pos_ += len;
          continue;
        }
      }
      if (escape != nullptr) {
        flush();
        out_->append(escape);
        pos_ += len;
        run = pos_;
        continue;
      }
    }
    ++pos_;
  }
}

bool RawScanner::Escape() {
  ++pos_;  // the backslash
  if (AtEnd()) return Fail("invalid character in string escape code");
  const char c = Peek();
  if (c != 'u') {
    static constexpr std::string_view kSimple = "\"\\/bfnrt";
    if (kSimple.find(c) == std::string_view::npos) return Fail("invalid character in string escape code");
    ++pos_;
    return true;
  }
  ++pos_;
  for (int i = 0; i < 4; ++i, ++pos_) {
    if (AtEnd() || HexValue(Peek()) < 0) return Fail("invalid character in \\u hexadecimal character escape");
  }
  return true;
}

bool RawScanner::Number() {
  const size_t start = pos_;
  auto digits = [this] {
    if (AtEnd() || !IsDigit(Peek())) return false;
    while (!AtEnd() && IsDigit(Peek())) ++pos_;
    return true;
  };
  if (Peek() == '-') ++pos_;
  if (AtEnd()) return Fail("invalid character in numeric literal");
  if (Peek() == '0') {
    ++pos_;
  } else if (!digits()) {
    return Fail(pos_ == start ? "invalid character looking for beginning of value"
                              : "invalid character in numeric literal");
  }
  if (!AtEnd() && Peek() == '.') {
    ++pos_;
    if (!digits()) return Fail("invalid character after decimal point in numeric literal");
  }
  if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
    ++pos_;
    if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
    if (!digits()) return Fail("invalid character in exponent of numeric literal");
  }
  if (numbers_ == Numbers::kDouble && !FitsDouble(text_.substr(start, pos_ - start))) {
    --pos_;  // the fault is named at the number's last digit, as Parse names it
    return Fail("number out of range");
  }
  Emit(text_.substr(start, pos_ - start));
  return true;
}

bool RawScanner::Literal() {
  const std::string_view want = Peek() == 't' ? "true" : Peek() == 'f' ? "false" : "null";
  for (const char c : want) {
    if (AtEnd() || Peek() != c) return Fail("invalid character in literal");
    ++pos_;
  }
  Emit(want);
  return true;
}

void AppendUnescaped(std::string* out, std::string_view body) {
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  const size_t n = body.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const size_t len = text::Utf8SequenceLength(p + i, n - i);
      if (len == 0) {
        out->append(text::kReplacementUtf8);
        i += 1;
      } else {
        out->append(body.data() + i, len);
        i += len;
      }
      continue;
    }
    if (c != '\\') {
      // A run of plain ASCII goes over in one append.
      size_t end = i + 1;
      while (end < n && p[end] < 0x80 && p[end] != '\\') ++end;
      out->append(body.data() + i, end - i);
      i = end;
      continue;
    }
    const char e = body[i + 1];
    i += 2;
    switch (e) {
      case 'b': out->push_back('\b'); continue;
      case 'f': out->push_back('\f'); continue;
      case 'n': out->push_back('\n'); continue;
      case 'r': out->push_back('\r'); continue;
      case 't': out->push_back('\t'); continue;
      case 'u': break;
      default: out->push_back(e); continue;  // " \ /
    }
    // The scanner has checked the digits of every \u escape in `body`.
    auto cp = static_cast<uint32_t>(Hex4Value(body.substr(i)));
    i += 4;
    const int low = body.substr(i, 2) == "\\u" ? Hex4Value(body.substr(i + 2)) : -1;
    if (IsHighSurrogate(cp) && low >= 0 && IsLowSurrogate(static_cast<uint32_t>(low))) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
      i += 6;
    } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
      cp = 0xFFFD;
    }
    text::AppendRune(out, cp);
  }
}

}  // namespace platform::json::internal
