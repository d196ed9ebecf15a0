// -----------------------------------------------------------------------------
// File: raw_index.h
// -----------------------------------------------------------------------------
//
// An index over one JSON text that keeps every value exactly as it was
// written: a number's literal digits (1234567890123456789, -0, 1e400, 1.50)
// are never turned into a double, and a string's bytes stay as they came
// until its text is asked for. The text is read once by the raw scanner (the
// JSON grammar exactly, nesting up to kMaxDepth, no recursion) into a flat
// table in document order: a container's first child is the node right after
// it, and Next() steps over a whole subtree to the following sibling.
//
// The table costs 8 bytes a value (plus 12 a container), so a 64 MiB answer
// of small cells is indexed in less memory than the answer itself holds. Use
// it where a value must go back out byte for byte, or where a large answer is
// read once; Parse (json.h) remains the reader of small records.
//
// Example:
//
//   auto index = RawIndex::Parse(text);            // text must outlive it
//   if (!index.ok()) return index.error();
//   if (auto items = index->Member(RawIndex::kRoot, "items")) {
//     uint32_t row = index->FirstChild(*items);
//     for (uint32_t k = 0; k < index->Count(*items); ++k, row = index->Next(row)) ...
//   }
//
//   std::string out;
//   AppendSorted(&out, *index, RawIndex::kRoot);    // {"a":1,"b":[2.50]}
//
// An index is immutable and may be read from several threads.

#ifndef PLATFORM_JSON_RAW_INDEX_H_
#define PLATFORM_JSON_RAW_INDEX_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"
#include "platform/result.h"

namespace platform::json {

namespace internal {
class IndexBuilder;
}

enum class RawKind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

// The kind's name in error texts, as TypeName gives it: "null", "bool",
// "number", "string", "array", "object".
const char* KindName(RawKind kind);

class RawIndex {
 public:
  static constexpr uint32_t kRoot = 0;

  // Indexes one whole document: what Validate(text, numbers) accepts, with
  // its errors ("unexpected end of JSON input" or "invalid JSON at offset N:
  // <what>"); texts of 2 GiB or more are refused. `text` must outlive the
  // index.
  static Result<RawIndex> Parse(std::string_view text, Numbers numbers = Numbers::kAsWritten);

  // Indexes the first value of `text`; what follows it is not read.
  static Result<RawIndex> ParseFirst(std::string_view text);

  RawKind Kind(uint32_t node) const;
  // The value's bytes exactly as written (no surrounding white space).
  std::string_view Raw(uint32_t node) const;
  // Number of elements or members of a container; 0 for scalars.
  uint32_t Count(uint32_t node) const;
  uint32_t FirstChild(uint32_t node) const { return node + 1; }
  // The node after `node`'s subtree: its next sibling when it has one.
  uint32_t Next(uint32_t node) const;
  // The member name of a node inside an object, decoded ("" for any other
  // node).
  std::string Key(uint32_t node) const;
  // A string node's decoded text (escapes resolved, lone surrogates and
  // invalid bytes as U+FFFD, as Parse reads them); "" for other kinds.
  std::string String(uint32_t node) const;
  // The member `name` of an object by the rule of `match` (json.h), or
  // nullopt (also for non-objects).
  std::optional<uint32_t> Member(uint32_t object, std::string_view name, Match match = Match::kExact) const;

 private:
  friend class internal::IndexBuilder;

  // Containers keep a slot in `containers_`; a scalar's length is its own.
  static constexpr uint32_t kMemberBit = 1u << 31;  // the node is an object member
  struct Node {
    uint32_t begin = 0;
    uint32_t aux = 0;  // kMemberBit | (scalar length, or container slot)
  };
  struct Container {
    uint32_t end = 0;    // one past the closing bracket
    uint32_t next = 0;   // the node after the subtree
    uint32_t count = 0;  // elements or members
  };

  static Result<RawIndex> Build(std::string_view text, bool whole, Numbers numbers);
  bool IsContainer(uint32_t node) const;
  // The member name's bytes between its quotes; `*escaped` when it holds a
  // backslash.
  std::string_view KeyBody(uint32_t node, bool* escaped) const;

  std::string_view text_;
  std::vector<Node> nodes_;
  std::vector<Container> containers_;
};

// Decodes the body of a valid JSON string (without its quotes) onto `out`:
// escapes resolved, each lone surrogate escape and each byte of invalid UTF-8
// as U+FFFD.
void AppendUnescaped(std::string* out, std::string_view body);

// One member added to, or put in place of, an object's members by
// AppendSortedObject: `raw` is written as it is (it must be valid JSON).
struct ExtraMember {
  std::string name;
  std::string raw;
};

// The one writer of indexed values: compact JSON with the digits of every
// number as written, object members sorted by name in byte order (a repeated
// name keeps its last value), strings re-encoded as AppendQuoted writes them
// (escape_html on). `spill`, when given, is called with `out` after each
// array element, so that a caller can pass a long text on in pieces.
void AppendSorted(std::string* out, const RawIndex& index, uint32_t node,
                  const std::function<void(std::string*)>& spill = nullptr);

// Like AppendSorted for an object node (or none: an empty object), with
// `extra` members taking the place of members of the same name.
void AppendSortedObject(std::string* out, const RawIndex& index, std::optional<uint32_t> object,
                        const std::vector<ExtraMember>& extra,
                        const std::function<void(std::string*)>& spill = nullptr);

}  // namespace platform::json

#endif  // PLATFORM_JSON_RAW_INDEX_H_
