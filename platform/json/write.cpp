// The writer walks nlohmann's value itself rather than calling dump(): dump()
// throws on invalid UTF-8, cannot escape "<" ">" "&" or U+2028/U+2029, and
// writes doubles as "12.0" and "1e-07". Everything is appended to one string;
// the only work per value is the append itself.

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/internal/word_bytes.h"
#include "platform/json/json.h"
#include "platform/text/base64.h"
#include "platform/text/utf8_sequence.h"

namespace platform::json {
namespace {

// What a byte needs inside a quoted string.
enum ByteClass : uint8_t {
  kPlain = 0,     // copied as it is
  kEscape = 1,    // an ASCII byte written as an escape
  kNonAscii = 2,  // the start of a multi-byte sequence (or an invalid byte)
};

constexpr std::array<uint8_t, 256> MakeByteClasses(bool escape_html) {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c == '"' || c == '\\') {
      t[c] = kEscape;
    } else if (c >= 0x80) {
      t[c] = kNonAscii;
    } else if (escape_html && (c == '<' || c == '>' || c == '&')) {
      t[c] = kEscape;
    }
  }
  return t;
}

constexpr std::array<uint8_t, 256> kClassesHtml = MakeByteClasses(true);
constexpr std::array<uint8_t, 256> kClassesPlain = MakeByteClasses(false);

void AppendAsciiEscape(std::string* out, unsigned char c) {
  switch (c) {
    case '"': out->append("\\\""); return;
    case '\\': out->append("\\\\"); return;
    case '\n': out->append("\\n"); return;
    case '\r': out->append("\\r"); return;
    case '\t': out->append("\\t"); return;
    case '\b': out->append("\\b"); return;
    case '\f': out->append("\\f"); return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out->append(esc, sizeof esc);
    }
  }
}

using internal::AnyByteBelow;
using internal::AnyByteHigh;
using internal::AnyByteIs;

// The bytes of `w` that need a look, as a mask of their high bits: most text
// is long runs of plain bytes, skipped eight at a time. Borrows only run
// upwards, so the lowest bit set marks the first such byte exactly.
template <bool kEscapeHtml>
uint64_t LookMask(uint64_t w) {
  uint64_t look = AnyByteHigh(w) | AnyByteBelow(w, 0x20) | AnyByteIs(w, '"') | AnyByteIs(w, '\\');
  if constexpr (kEscapeHtml) look |= AnyByteIs(w, '<') | AnyByteIs(w, '>') | AnyByteIs(w, '&');
  return look;
}

// The number of bytes at the start of `s` that the writer copies as they
// stand: no byte it escapes, no invalid UTF-8, no U+2028 or U+2029. The
// writer's copying and QuotedAsIs both ask here, so that a caller that skips
// the writer for such text never writes other bytes than the writer would.
template <bool kEscapeHtml>
size_t AsIsRun(std::string_view s) {
  constexpr const std::array<uint8_t, 256>& classes = kEscapeHtml ? kClassesHtml : kClassesPlain;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    if constexpr (std::endian::native == std::endian::little) {
      if (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        const uint64_t look = LookMask<kEscapeHtml>(w);
        if (look == 0) {
          i += 8;
          continue;
        }
        i += static_cast<size_t>(std::countr_zero(look)) / 8;
      }
    }
    const uint8_t cls = classes[p[i]];
    if (cls == kPlain) {
      ++i;
      continue;
    }
    if (cls == kEscape) return i;
    const size_t len = text::Utf8SequenceLength(p + i, n - i);
    // U+2028 and U+2029 (E2 80 A8/A9) end lines in JavaScript source.
    const bool line_separator = len == 3 && p[i] == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] & 0xFE) == 0xA8;
    if (len == 0 || line_separator) return i;
    i += len;
  }
  return n;
}

template <bool kEscapeHtml>
void AppendQuotedWith(std::string* out, std::string_view s) {
  constexpr const std::array<uint8_t, 256>& classes = kEscapeHtml ? kClassesHtml : kClassesPlain;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  out->push_back('"');
  size_t i = 0;
  for (;;) {
    const size_t run = AsIsRun<kEscapeHtml>(s.substr(i));
    out->append(s.data() + i, run);
    i += run;
    if (i == n) break;
    // The byte at `i` starts what the run stopped at: an ASCII escape, a
    // byte of invalid UTF-8 or a line separator.
    if (classes[p[i]] == kEscape) {
      AppendAsciiEscape(out, p[i]);
      i += 1;
    } else if (text::Utf8SequenceLength(p + i, n - i) == 0) {
      out->append("\\ufffd");
      i += 1;
    } else {
      out->append(p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029");
      i += 3;
    }
  }
  out->push_back('"');
}

void AppendQuotedAs(std::string* out, std::string_view s, bool escape_html) {
  if (escape_html) {
    AppendQuotedWith<true>(out, s);
  } else {
    AppendQuotedWith<false>(out, s);
  }
}

void AppendDouble(std::string* out, double d) {
  if (!std::isfinite(d)) {
    out->append("null");
    return;
  }
  char buf[64];
  const double a = std::fabs(d);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    char* end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
    // to_chars writes at least two exponent digits ("1e-07"); JSON readers
    // and the system's peers write "1e-7". Exponents here are <= -7 or >= 21,
    // so only a negative one can carry a leading zero.
    if (end - buf >= 4 && end[-4] == 'e' && end[-3] == '-' && end[-2] == '0') {
      end[-2] = end[-1];
      --end;
    }
    out->append(buf, static_cast<size_t>(end - buf));
    return;
  }
  const char* end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed).ptr;
  out->append(buf, static_cast<size_t>(end - buf));
}

template <typename T>
void AppendInteger(std::string* out, T v) {
  char buf[24];
  const char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out->append(buf, static_cast<size_t>(end - buf));
}

// Binary values never come from text; they are written as strings of
// standard base64 with its closing "=" so that a value built with one still
// has a JSON form.
void AppendBase64(std::string* out, const std::vector<uint8_t>& bytes) {
  out->push_back('"');
  out->append(text::Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  out->push_back('"');
}

template <typename BasicJson>
class Writer {
 public:
  Writer(std::string* out, const WriteOptions& options)
      : out_(out), escape_html_(options.escape_html), indent_(options.indent) {}

  void Value(const BasicJson& v, int depth) {
    using nlohmann::detail::value_t;
    switch (v.type()) {
      case value_t::object: WriteObject(v.template get_ref<const typename BasicJson::object_t&>(), depth); return;
      case value_t::array: WriteArray(v.template get_ref<const typename BasicJson::array_t&>(), depth); return;
      case value_t::string: AppendQuotedAs(out_, v.template get_ref<const std::string&>(), escape_html_); return;
      case value_t::boolean: out_->append(v.template get<bool>() ? "true" : "false"); return;
      case value_t::number_integer: AppendInteger(out_, v.template get<int64_t>()); return;
      case value_t::number_unsigned: AppendInteger(out_, v.template get<uint64_t>()); return;
      case value_t::number_float: AppendDouble(out_, v.template get<double>()); return;
      case value_t::binary: AppendBase64(out_, v.get_binary()); return;
      case value_t::null:
      case value_t::discarded: out_->append("null"); return;
    }
    out_->append("null");
  }

 private:
  template <typename Map>
  void WriteObject(const Map& object, int depth) {
    if (object.empty()) {
      out_->append("{}");
      return;
    }
    out_->push_back('{');
    bool first = true;
    for (const auto& [key, value] : object) {
      if (!first) out_->push_back(',');
      first = false;
      MakeLine(depth + 1);
      AppendQuotedAs(out_, key, escape_html_);
      out_->append(indent_ ? ": " : ":");
      Value(value, depth + 1);
    }
    MakeLine(depth);
    out_->push_back('}');
  }

  template <typename List>
  void WriteArray(const List& array, int depth) {
    if (array.empty()) {
      out_->append("[]");
      return;
    }
    out_->push_back('[');
    bool first = true;
    for (const auto& value : array) {
      if (!first) out_->push_back(',');
      first = false;
      MakeLine(depth + 1);
      Value(value, depth + 1);
    }
    MakeLine(depth);
    out_->push_back(']');
  }

  void MakeLine(int depth) {
    if (!indent_) return;
    out_->push_back('\n');
    out_->append(static_cast<size_t>(depth) * 2, ' ');
  }

  std::string* out_;
  bool escape_html_;
  bool indent_;
};

}  // namespace

void Append(std::string* out, const nlohmann::json& value, const WriteOptions& options) {
  Writer<nlohmann::json>(out, options).Value(value, 0);
}

void Append(std::string* out, const nlohmann::ordered_json& value, const WriteOptions& options) {
  Writer<nlohmann::ordered_json>(out, options).Value(value, 0);
}

std::string Write(const nlohmann::json& value, const WriteOptions& options) {
  std::string out;
  Append(&out, value, options);
  return out;
}

std::string Write(const nlohmann::ordered_json& value, const WriteOptions& options) {
  std::string out;
  Append(&out, value, options);
  return out;
}

void AppendQuoted(std::string* out, std::string_view s, bool escape_html) { AppendQuotedAs(out, s, escape_html); }

bool QuotedAsIs(std::string_view s, bool escape_html) {
  return (escape_html ? AsIsRun<true>(s) : AsIsRun<false>(s)) == s.size();
}

std::string FormatDouble(double d) {
  std::string out;
  AppendDouble(&out, d);
  return out;
}

}  // namespace platform::json
