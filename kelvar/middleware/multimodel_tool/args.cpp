/*
 * Parses a tool call's argument text into InvokeArgs. ArgumentsObject parses the text and, when
 * there is an "args" wrapper, unwraps it. ReadArgs then looks up three members with the reader's
 * exact-then-case-insensitive rule and coerces each one leniently. Only malformed JSON and a
 * top-level value that is not an object are errors. Any member that is missing or of an unusable
 * type becomes "", null or 0.
 */
#include "kelvar/middleware/multimodel_tool/args.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::multimodel_tool {
namespace {

namespace text = platform::text;

// The plain decimal form of a number, never with an exponent.
std::string PlainNumber(const nlohmann::json& value) {
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  // Fixed notation with no precision gives the shortest text that round-trips, so 1.5 becomes
  // "1.5" and 1e20 becomes twenty-one digits. The buffer leaves room for the widest double written
  // in fixed form.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>(), std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

// Objects, arrays and null give "", so a model written as {} reads as absent.
std::string ModelText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return PlainNumber(value);
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return {};
}

// A text is accepted only if it parses to an object. "[1]", "not json" and the number 5 all give
// null.
nlohmann::json ParamsObject(const nlohmann::json& value) {
  if (value.is_object()) return value;
  if (!value.is_string()) return nullptr;
  auto decoded = platform::json::Parse(value.get_ref<const std::string&>());
  if (decoded.ok() && decoded->is_object()) return std::move(*decoded);
  return nullptr;
}

// The cutoffs sit just inside the int64 range (about 9.22e18), so the cast never overflows. 1e300
// gives INT64_MAX, 2.9 gives 2, -3.7 gives -3, and NaN gives 0.
int64_t Clamp(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(d));
}

// A whole number written as text, with the base prefixes programmers use.
int64_t WholeNumberText(std::string_view s) {
  s = text::TrimSpace(s);
  // A fraction is allowed only if it is made of zeros: "3.00" reads as 3, while "3.5" and "3."
  // give 0.
  if (size_t dot = s.find('.'); dot != std::string_view::npos) {
    std::string_view fraction = s.substr(dot + 1);
    if (fraction.empty() || fraction.find_first_not_of('0') != std::string_view::npos) return 0;
    s = s.substr(0, dot);
  }
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // Prefixes need a digit after them. "0x10" is 16, "0b11" is 3 and "010" is octal 8. "0" alone
  // stays decimal 0, and "0x" falls through to octal and then fails, giving 0.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O')) {
    base = 8;
    s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    base = 2;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // Any character left over, such as a second sign, makes the whole text 0 rather than a partial
  // number.
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  // A magnitude beyond INT64_MAX gives 0 rather than being clamped, even when the value is
  // negative.
  if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 0;
  const auto value = static_cast<int64_t>(magnitude);
  return negative ? -value : value;
}

int64_t ResourceNumber(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_unsigned()) return Clamp(static_cast<double>(value.get<uint64_t>()));
  if (value.is_number_float()) return Clamp(value.get<double>());
  // Only text goes through WholeNumberText. Null, arrays and objects fall through to 0.
  if (value.is_string()) return WholeNumberText(value.get_ref<const std::string&>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return 0;
}

// By the one lookup rule of every argument reader, which the argument check
// follows too: exactly, else without regard to ASCII case.
const nlohmann::json* Member(const nlohmann::json& object, const char* key) {
  // If the source is not an object, for example null from blank arguments, the reader fails and
  // every member reads as absent.
  auto reader = platform::json::ObjectReader::Make(object, "object");
  return reader.ok() ? reader->Find(key) : nullptr;
}

}  // namespace

platform::Result<nlohmann::json> ArgumentsObject(std::string_view args_json) {
  // Blank text and JSON null are not errors. They give null, and ReadArgs turns null into all
  // defaults.
  if (text::TrimSpace(args_json).empty()) return nlohmann::json();
  auto doc = platform::json::Parse(args_json);
  if (!doc.ok()) return doc.error();
  if (doc->is_null()) return nlohmann::json();
  // For example, "[1]" fails with "json: cannot unmarshal array into object".
  if (!doc->is_object()) return platform::json::CannotUnmarshal(platform::json::TypeName(*doc), "object");
  auto wrapper = doc->find("args");
  if (wrapper == doc->end()) return std::move(*doc);
  // A non-empty wrapper object replaces the whole document, so any sibling members such as
  // "model":"out" are ignored.
  if (wrapper->is_object() && !wrapper->empty()) return *wrapper;
  // An empty or unusable wrapper is no argument of the tool.
  doc->erase(wrapper);
  return std::move(*doc);
}

InvokeArgs ReadArgs(const nlohmann::json& source) {
  InvokeArgs args;
  if (const nlohmann::json* v = Member(source, "model")) args.model = ModelText(*v);
  if (const nlohmann::json* v = Member(source, "params")) args.params = ParamsObject(*v);
  if (const nlohmann::json* v = Member(source, "resource_number")) args.resource_number = ResourceNumber(*v);
  return args;
}

platform::Result<InvokeArgs> ParseArgs(std::string_view args_json) {
  auto source = ArgumentsObject(args_json);
  if (!source.ok()) return source.error();
  return ReadArgs(*source);
}

}  // namespace kelvar::middleware::multimodel_tool
