// Parsing: our own scanner decides whether the text is JSON (Validate), so
// that every reader of the module agrees on it, and gives the error texts,
// which never quote the input and whose offsets are exact. nlohmann then
// builds the tree, from the text repaired where it would refuse only a
// string's contents (invalid UTF-8, lone surrogate escapes that JavaScript
// peers write for a cut emoji).

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/internal/raw_scanner.h"
#include "platform/json/internal/word_bytes.h"
#include "platform/json/json.h"
#include "platform/text/utf8_sequence.h"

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
bool NeedsLook(uint64_t w) { return (internal::AnyByteHigh(w) | internal::AnyByteIs(w, '\\')) != 0; }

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
    const size_t len = text::Utf8SequenceLength(p + i, n - i);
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
      storage->append(text::kReplacementUtf8);
      done = fault + 1;
    }
    fault = FindFault(text, done);
  }
  storage->append(text.substr(done));
  return *storage;
}

template <typename BasicJson>
Result<BasicJson> ParseAs(std::string_view text) {
  // What is JSON is Validate's to say: nlohmann would take a NUL byte for the
  // end of the text, a byte-order mark for white space, and knows no nesting
  // limit. What it is given has passed, so it only builds.
  PLATFORM_RETURN_IF_ERROR(Validate(text, Numbers::kDouble));
  std::string storage;
  const std::string_view input = Readable(text, &storage);
  BasicJson value;
  nlohmann::detail::json_sax_dom_parser<BasicJson> sax(value, /*allow_exceptions=*/false);
  try {
    if (BasicJson::sax_parse(input.data(), input.data() + input.size(), &sax)) return value;
  } catch (const std::bad_alloc&) {
    return Error("invalid JSON: out of memory");
  } catch (const std::exception&) {
    // Not expected with exceptions off in the builder; nothing of nlohmann's
    // text (which quotes the input) gets out.
  }
  // Not reached for text that Validate took: the json_read fuzz target holds
  // the two to that.
  return Error("invalid JSON: unreadable value");
}

}  // namespace

Status Validate(std::string_view text, Numbers numbers, size_t* fault_offset) {
  internal::RawScanner scanner(text);
  scanner.set_numbers(numbers);
  if (scanner.Document()) return OkStatus();
  if (fault_offset != nullptr) *fault_offset = scanner.error_offset();
  return scanner.error();
}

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
