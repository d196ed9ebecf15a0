// -----------------------------------------------------------------------------
// File: json.h
// -----------------------------------------------------------------------------
//
// The JSON conventions all three programs share, on top of nlohmann-json.
//
// Writing:
//   * records keep their members in declared order: build them as
//     nlohmann::ordered_json; maps (nlohmann::json objects) come out with their
//     keys in ascending byte order;
//   * "<", ">" and "&" are written as \u003c, \u003e and \u0026 (unless
//     escape_html is off), U+2028 and U+2029 as \u2028 and \u2029;
//   * invalid UTF-8 in strings is written as U+FFFD (\ufffd) instead of failing;
//   * floating-point numbers take their shortest form: 0 and 12 (not 0.0 and
//     12.0), 0.5, 1e-7 and 1e+21 (exponent form below 1e-6 and from 1e21 on);
//     NaN and infinities, which JSON cannot hold, are written as null;
//   * compact, or indented by two spaces ({} and [] stay on one line).
//   A nlohmann::json map assigned into an ordered_json record becomes an
//   ordered_json object in the byte order it had then; members added to it
//   afterwards go to its end. Fill a map before putting it into a record.
//
// Reading:
//   * one function, Validate, decides what is one whole JSON value, and every
//     reader here (Parse, Compact, SplitObject, RawIndex) goes through it; a
//     faster reader written beside them must too, so that no two readers
//     disagree on what is JSON;
//   * Parse never throws; its error texts never quote the input (which may hold
//     a key or a token), only the byte offset of the fault;
//   * one rule finds a member by name (Match, below), in a parsed tree, in raw
//     members and in a RawIndex alike;
//   * ObjectReader decodes records: a member name matches exactly, else
//     without regard to ASCII case; unknown members are ignored; a JSON null
//     leaves the field as it was; a member of the wrong type is an error
//     ("json: cannot unmarshal string into field maxSteps of type int");
//   * SplitObject/Compact keep the raw text of a value (a request id, a big
//     number) so that it can be written back byte for byte.
//
// Example:
//
//   nlohmann::ordered_json rec;
//   rec["tool_call_id"] = id;
//   std::string line = json::Write(rec);
//
//   auto doc = json::Parse(line);
//   if (!doc.ok()) return doc.error();
//   auto reader = json::ObjectReader::Make(*doc, "params");
//   std::string model;
//   PLATFORM_RETURN_IF_ERROR(reader->Get("model", &model));

#ifndef PLATFORM_JSON_JSON_H_
#define PLATFORM_JSON_JSON_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"

namespace platform::json {

struct WriteOptions {
  bool indent = false;      // two-space indentation, one member per line
  bool escape_html = true;  // <, >, & as \u003c, \u003e, \u0026
};

// Serialises `value` by the conventions above. Never fails.
std::string Write(const nlohmann::json& value, const WriteOptions& options = {});
std::string Write(const nlohmann::ordered_json& value, const WriteOptions& options = {});

// Like Write, but appends to `*out` (which the caller owns), so that a buffer
// can be reused from line to line.
void Append(std::string* out, const nlohmann::json& value, const WriteOptions& options = {});
void Append(std::string* out, const nlohmann::ordered_json& value, const WriteOptions& options = {});

// Appends `s` as a quoted JSON string (with the escaping rules above): `"` and
// `\` escaped, \n \r \t \b \f, other control characters as \u00XX (lower-case
// hex), each byte that does not start a valid UTF-8 sequence as \ufffd.
void AppendQuoted(std::string* out, std::string_view s, bool escape_html = true);

// Whether AppendQuoted writes `s` between its quotes exactly as it stands (no
// byte escaped or replaced), by the writer's own test: a caller may then
// splice `s` into a line it builds without quoting it.
bool QuotedAsIs(std::string_view s, bool escape_html = true);

// The shortest text of a double as the writer produces it ("12", "0.5", "1e-7",
// "1e+21", "-0"); "null" for NaN and infinities.
std::string FormatDouble(double d);

// The nesting limit of every reader here (Parse, Compact, SplitObject, the
// record readers and RawIndex): a text of kMaxDepth levels of containers (the
// outermost counting as one) is read, one level more is refused with
// "exceeded max depth".
// Copying, writing and destroying a nlohmann value recurse once per level, at
// up to 1.5 KiB of stack a level under AddressSanitizer: the limit leaves
// those paths more than half of a 512 KiB thread stack spare. No real request
// or answer comes near it.
inline constexpr int kMaxDepth = 128;

// ---- What is JSON ------------------------------------------------------------

// JSON's white space: space, tab, line feed, carriage return (nothing else,
// not even a form feed).
inline constexpr std::string_view kWhiteSpace = " \t\n\r";
inline constexpr bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// How a reader judges numbers. JSON's grammar allows any number of digits.
// Parse turns numbers into doubles and so refuses one that no double holds
// (1e400, -1e309: "number out of range"; 1e-400 reads as 0); the raw readers
// keep a number as written and by default take it (kAsWritten). A reader that
// stands in for Parse (a fast path beside it) asks for kDouble.
enum class Numbers { kAsWritten, kDouble };

// Whether `text` is one whole JSON value: white space, one value, white
// space, end of text, by the JSON grammar exactly (so a NUL byte, or any
// other control character, fails wherever it is: nothing ends the text early),
// nested at most kMaxDepth deep, its numbers judged by `numbers`. Strings may
// hold invalid UTF-8 and lone surrogate escapes, which the readers take as
// U+FFFD. The error is Parse's text for the first fault in the text; with
// `fault_offset`, the fault's byte offset is stored there too (the text's size
// when it ends too early). It builds nothing and copies nothing.
Status Validate(std::string_view text, Numbers numbers, size_t* fault_offset = nullptr);

// Whether `text` is one JSON number and nothing else, by the grammar every
// reader here uses, of any size: "0", "-0.5e3", "1e400",
// "123456789012345678901234567890"; not "07", "+1", ".5", "1.", "1e", " 7" or
// "7 ". Code that meets a number in text no reader here handed it (a number
// sent inside a string) asks here rather than judging it its own way.
bool IsNumber(std::string_view text);

// Whether `text` is one JSON number written as an integer: no fraction and no
// exponent ("12", "-0", "123456789012345678901234567890"; not "12.0", "0e5"
// or "1E3"), whatever its value. Parse reads 1000.0 and 1e3 as the integral
// value 1000, and ObjectReader takes them for an integer field; a field that
// must be an integer as the peer wrote it (a result code, an id) asks here.
bool IsIntegerAsWritten(std::string_view text);

// Parses one JSON document: what Validate(text, Numbers::kDouble) accepts.
// Bytes of invalid UTF-8 and lone UTF-16 surrogate escapes (\ud800) inside
// strings are read as U+FFFD. Errors: "unexpected end of JSON input" for
// truncated input, else "invalid JSON at offset N: <what was wrong>", N being
// the 0-based byte offset in `text`.
Result<nlohmann::json> Parse(std::string_view text);
Result<nlohmann::ordered_json> ParseOrdered(std::string_view text);

// The value's JSON type as the error texts name it: "string", "number",
// "object", "array", "bool", "null".
std::string TypeName(const nlohmann::json& value);

// "json: cannot unmarshal <kind> into <target>": the error of every reader
// here for a JSON value of the wrong type (`kind` as TypeName gives it).
// Hosts, models and tests match on these words: they are a wire promise and
// stay exactly as they are. The second form's target is "field <field> of
// type <type>".
Error CannotUnmarshal(std::string_view kind, std::string_view target);
Error CannotUnmarshalField(std::string_view kind, std::string_view field, std::string_view type);

// ---- Finding a member ------------------------------------------------------

// The one rule by which every reader finds the member `name` of an object:
//   * kExact: the member named exactly `name` (the last one when the name is
//     repeated, as a parsed tree keeps it). Lookups by path in a raw document
//     (the "error" member of a stream event, the cost of a usage object).
//   * kRecord: as kExact when the object has such a member; else, of the
//     members whose names equal `name` without regard to ASCII case, the one
//     whose name is last in byte order (of equal names the last one). Every
//     record decoded from JSON: requests, params, transcript lines, event
//     data, model answers.
enum class Match { kExact, kRecord };

// Applies the rule to the members of one object, offered one by one in the
// order they are written (a parsed tree, which keeps one member per name, may
// offer them in any order):
//
//   MemberMatcher matcher("text", Match::kRecord);
//   for (member : members) if (matcher.Offer(member.name)) found = &member;
class MemberMatcher {
 public:
  // `name` must outlive the matcher.
  MemberMatcher(std::string_view name, Match match) : name_(name), match_(match) {}

  // True when the member named `candidate` is now the one the lookup takes,
  // in place of any offered before it.
  bool Offer(std::string_view candidate);

 private:
  std::string_view name_;
  Match match_;
  bool exact_ = false;  // a member named exactly `name_` was offered
  bool folded_ = false;
  std::string best_;  // the name of the member taken so far without regard to case
};

// ---- Raw values -------------------------------------------------------------

// These functions read the text with Validate's own scanner, so the bytes of
// a value are never re-encoded; they take what Validate takes (numbers as
// written, unless asked otherwise), and their errors read as Parse's.

// Validates one JSON value and returns it without insignificant white space
// (string contents untouched), e.g. "{ \"a\" : [1, 2] }" -> "{\"a\":[1,2]}".
// With `escape_html`, "<", ">", "&", U+2028 and U+2029 inside strings become
// \u003c, \u003e, \u0026, \u2028, \u2029 and each byte of invalid UTF-8
// \ufffd, as the writer writes them; use it for raw text that is spliced into
// a line that Write produces.
Result<std::string> Compact(std::string_view raw, bool escape_html = false);

// One member of an object as SplitObject gives it.
struct RawMember {
  std::string name;      // unescaped member name (invalid UTF-8 as U+FFFD)
  std::string_view raw;  // the member's value exactly as written (a slice of the input)
};

// Splits a JSON object into its members, in input order (duplicates kept),
// keeping each value's raw text; the slices point into `text`, which must
// outlive them. JSON null gives no members. Fails with Validate's error when
// `text` is not one whole JSON value (numbers judged by `numbers`), and with
// "json: cannot unmarshal <type> into <record>" when it is a value of another
// type. It copies nothing of the values, so it is the cheap way to validate
// and take apart a large object.
Result<std::vector<RawMember>> SplitObject(std::string_view text, std::string_view record = "object",
                                           Numbers numbers = Numbers::kAsWritten);

// Finds a member of `members` by name, by the rule of `match`. nullptr when
// absent.
const RawMember* FindMember(const std::vector<RawMember>& members, std::string_view name, Match match = Match::kRecord);

// The value, exactly as written (a slice of `text`), of the member `name` of
// the JSON object `text`, found by the rule of `match`; nullopt when there is
// none, or when `text` is not one whole JSON object (numbers as written).
std::optional<std::string_view> MemberValue(std::string_view text, std::string_view name, Match match);

// True when `raw` is empty or the JSON literal null (surrounding JSON white
// space allowed).
bool IsNullOrEmpty(std::string_view raw);

// ---- Decoding records ---------------------------------------------------------

// Reads the members of one JSON object text into typed fields without
// building values, so that a huge member (a long prompt) costs one copy of its
// text and no more. The rules and error texts are ObjectReader's, for the
// types it offers; with Numbers::kDouble it reads exactly what ObjectReader
// reads from Parse(text). The reader keeps views into `text`, which must
// outlive it.
class RawObjectReader {
 public:
  // Fails as SplitObject does; JSON null reads as an empty object.
  static Result<RawObjectReader> Make(std::string_view text, std::string_view record,
                                      Numbers numbers = Numbers::kAsWritten);

  Status Get(std::string_view key, std::string* out) const;
  Status Get(std::string_view key, bool* out) const;
  Status Get(std::string_view key, int64_t* out) const;

  // The member `key` by Match::kRecord, JSON null included; nullptr when
  // absent.
  const RawMember* Member(std::string_view key) const { return FindMember(members_, key); }

 private:
  explicit RawObjectReader(std::vector<RawMember> members) : members_(std::move(members)) {}
  // The member's raw value; nullptr when absent or JSON null.
  const RawMember* Find(std::string_view key) const;
  std::vector<RawMember> members_;
};

// Reads the members of one JSON object into typed fields. The reader keeps a
// reference to `object`, which must outlive it.
class ObjectReader {
 public:
  // `record` names the record in the error text of a non-object: a JSON null
  // is read as an empty object; any other value fails with
  // "json: cannot unmarshal <type> into <record>".
  static Result<ObjectReader> Make(const nlohmann::json& object, std::string_view record);

  // The member `key` by Match::kRecord; nullptr when absent or JSON null.
  const nlohmann::json* Find(std::string_view key) const;

  // Each Get leaves `out` unchanged when the member is absent or null, and
  // fails when it has the wrong JSON type. Integers accept JSON numbers with
  // an integral value that fits (2.0 reads as 2; 1.5 and 2^63 fail); doubles
  // accept any number. A list or map replaces `out` as a whole; a null element
  // or map value reads as "". Error texts name the member and the types, never
  // the value: "json: cannot unmarshal string into field maxSteps of type int".
  Status Get(std::string_view key, std::string* out) const;
  Status Get(std::string_view key, bool* out) const;
  Status Get(std::string_view key, int64_t* out) const;
  Status Get(std::string_view key, int* out) const;
  Status Get(std::string_view key, double* out) const;
  Status Get(std::string_view key, std::vector<std::string>* out) const;
  Status Get(std::string_view key, std::map<std::string, std::string>* out) const;
  // Any JSON value, copied as it is.
  Status Get(std::string_view key, nlohmann::json* out) const;

  // The error Get reports for a member of the wrong type ("want" is the
  // field's type as the text names it, e.g. "int", "string", "[]string").
  Error TypeError(std::string_view key, const nlohmann::json& got, std::string_view want) const;

 private:
  explicit ObjectReader(const nlohmann::json* object) : object_(object) {}
  const nlohmann::json* object_;  // an object; nullptr reads as an empty one
};

}  // namespace platform::json

#endif  // PLATFORM_JSON_JSON_H_
