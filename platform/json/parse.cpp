// Parsing goes through nlohmann with two additions: input that nlohmann
// would refuse only for its string contents (invalid UTF-8, lone surrogate
// escapes that JavaScript peers write for a cut emoji) is repaired first, and
// nesting is limited. Error texts come from our own scanner run over the
// original text, so they never quote the input and their offsets are exact.

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/internal/raw_scanner.h"
#include "platform/json/internal/utf8_sequence.h"
#include "platform/json/json.h"

namespace platform::json {
namespace {

enum class EscapeKind { kOther, kSurrogatePair, kLoneSurrogate };

// What the escape that starts with the backslash at text[i] is.
EscapeKind ClassifyEscape(std::string_view text, size_t i) {
  if (text.substr(i + 1, 1) != "u") return EscapeKind::kOther;
  const int cp = internal::Hex4Value(text.substr(i + 2));
  if (cp < 0xD800 || cp > 0xDFFF) return EscapeKind::kOther;
  if (cp >= 0xDC00) return EscapeKind::kLoneSurrogate;
  const int low = text.substr(i + 6, 2) == "\\u" ? internal::Hex4Value(text.substr(i + 8)) : -1;
  return low >= 0xDC00 && low <= 0xDFFF ? EscapeKind::kSurrogatePair : EscapeKind::kLoneSurrogate;
}

// True when one of the eight bytes of `w` is a backslash or is not ASCII.
bool NeedsLook(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const uint64_t x = w ^ (kOnes * '\\');
  return ((w | ((x - kOnes) & ~x)) & kHigh) != 0;
}

// The offset of the first byte at or after `from` that nlohmann would refuse
// but we accept (a byte of invalid UTF-8, or the backslash of a lone surrogate
// escape), or npos.
size_t FindFault(std::string_view text, size_t from) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = from;
  while (i < n) {
    uint64_t w;
    if (i + 8 <= n && (std::memcpy(&w, p + i, 8), !NeedsLook(w))) {
      i += 8;
      continue;
    }
    if (p[i] == '\\') {
      switch (ClassifyEscape(text, i)) {
        case EscapeKind::kLoneSurrogate: return i;
        case EscapeKind::kSurrogatePair: i += 12; break;
        case EscapeKind::kOther: i += 2; break;  // also steps over an escaped backslash
      }
      continue;
    }
    const size_t len = internal::Utf8SequenceLength(p + i, n - i);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

// `text` itself when nlohmann can read it as it is (the common case: no copy),
// else a copy in `*storage` with each fault replaced by U+FFFD.
std::string_view Readable(std::string_view text, std::string* storage) {
  size_t fault = FindFault(text, 0);
  if (fault == std::string_view::npos) return text;
  storage->reserve(text.size() + 16);
  size_t done = 0;
  while (fault != std::string_view::npos) {
    storage->append(text.substr(done, fault - done));
    if (text[fault] == '\\') {
      storage->append("\\ufffd");  // as long as the escape it replaces
      done = fault + 6;
    } else {
      storage->append(internal::kReplacementUtf8);
      done = fault + 1;
    }
    fault = FindFault(text, done);
  }
  storage->append(text.substr(done));
  return *storage;
}

// nlohmann's DOM builder with a limit on nesting, so that a hostile line of
// brackets cannot build a value too deep for the recursive code that later
// copies or writes it.
template <typename BasicJson>
class DepthLimitedSax {
 public:
  using number_integer_t = typename BasicJson::number_integer_t;
  using number_unsigned_t = typename BasicJson::number_unsigned_t;
  using number_float_t = typename BasicJson::number_float_t;
  using string_t = typename BasicJson::string_t;
  using binary_t = typename BasicJson::binary_t;

  explicit DepthLimitedSax(BasicJson* root) : dom_(*root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return Enter() && dom_.start_object(n); }
  bool key(string_t& v) { return dom_.key(v); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return Enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <typename Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    error_position_ = position;
    out_of_range_ = ex.id == 406;
    return dom_.parse_error(position, token, ex);
  }

  // nlohmann counts the bytes read including the one at fault.
  size_t error_offset() const { return error_position_ > 0 ? error_position_ - 1 : 0; }
  bool out_of_range() const { return out_of_range_; }

 private:
  bool Enter() { return ++depth_ <= kMaxDepth; }

  nlohmann::detail::json_sax_dom_parser<BasicJson> dom_;
  int depth_ = 0;
  size_t error_position_ = 0;
  bool out_of_range_ = false;
};

template <typename BasicJson>
Result<BasicJson> ParseAs(std::string_view text) {
  // nlohmann's lexer takes a NUL byte for the end of input, so "1" NUL "2"
  // would read as 1. JSON has no place for a raw NUL (not even inside a
  // string), so such text goes straight to the scanner, which names it.
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
    internal::RawScanner scanner(text);
    if (!scanner.Document()) return scanner.error();
    return Error("invalid JSON: NUL byte");  // unreachable: the scanner refuses NUL
  }
  std::string storage;
  const std::string_view input = Readable(text, &storage);
  BasicJson value;
  DepthLimitedSax<BasicJson> sax(&value);
  try {
    if (BasicJson::sax_parse(input.data(), input.data() + input.size(), &sax)) return value;
  } catch (const std::bad_alloc&) {
    return Error("invalid JSON: out of memory");
  } catch (const std::exception&) {
    // Not expected with exceptions off in the builder; the scanner below
    // still names the fault, and nothing of nlohmann's text (which quotes
    // the input) gets out.
  }
  internal::RawScanner scanner(text);
  if (!scanner.Document()) return scanner.error();
  // The grammar holds, so nlohmann refused a value: a number beyond the range
  // of a double, such as 1e400.
  std::string message = "invalid JSON at offset " + std::to_string(sax.error_offset());
  if (sax.out_of_range()) message += ": number out of range";
  return Error(std::move(message));
}

}  // namespace

Result<nlohmann::json> Parse(std::string_view text) { return ParseAs<nlohmann::json>(text); }

Result<nlohmann::ordered_json> ParseOrdered(std::string_view text) { return ParseAs<nlohmann::ordered_json>(text); }

std::string TypeName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::string:
    case nlohmann::json::value_t::binary: return "string";  // written as a base64 string
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "number";
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: return "null";
  }
  return "null";
}

Error CannotUnmarshal(std::string_view kind, std::string_view target) {
  return Error("json: cannot unmarshal " + std::string(kind) + " into " + std::string(target));
}

Error CannotUnmarshalField(std::string_view kind, std::string_view field, std::string_view type) {
  return CannotUnmarshal(kind, "field " + std::string(field) + " of type " + std::string(type));
}

}  // namespace platform::json
