// -----------------------------------------------------------------------------
// File: raw_tree.h
// -----------------------------------------------------------------------------
//
// An index over one JSON document that keeps every value as the server wrote
// it. Analytics answers reach 64 MiB and carry numbers that a double cannot
// hold (1234567890123456789), so they are scanned once into a flat table of
// slices instead of being decoded into values: each node knows its kind, its
// raw bytes, its member name inside an object and where its subtree ends.
// Nodes are stored in document order, so a container's first child is the
// node right after it and each node's `next` is its following sibling.
//
// Example:
//
//   auto tree = RawTree::Parse(text);           // text must outlive the tree
//   if (!tree.ok()) return tree.error();
//   if (auto items = tree->Member(RawTree::kRoot, "items")) {
//     for (uint32_t row = tree->FirstChild(*items), n = 0; n < tree->Count(*items); ++n, row = tree->Next(row))
//       ...
//   }
//
// Parse checks the JSON grammar exactly (nesting up to 10000 levels) and
// fails like the platform reader: "unexpected end of JSON input" or
// "invalid JSON at offset N: <what>". A tree is immutable and may be read
// from several threads.

#ifndef ORVEL_CLI_BIG_DATA_RAW_TREE_H_
#define ORVEL_CLI_BIG_DATA_RAW_TREE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace orvel::big_data {

enum class RawKind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

class RawTree {
 public:
  static constexpr uint32_t kRoot = 0;

  // Indexes `text`, which must outlive the tree. Documents of 4 GiB or more
  // are refused.
  static platform::Result<RawTree> Parse(std::string_view text);

  RawKind Kind(uint32_t node) const { return nodes_[node].kind; }
  // The value's bytes exactly as written (no surrounding white space).
  std::string_view Raw(uint32_t node) const { return text_.substr(nodes_[node].begin, nodes_[node].len); }
  // Number of elements or members of a container; 0 for scalars.
  uint32_t Count(uint32_t node) const { return nodes_[node].count; }
  uint32_t FirstChild(uint32_t node) const { return node + 1; }
  uint32_t Next(uint32_t node) const { return nodes_[node].next; }
  // The member name of a node inside an object, decoded.
  std::string Key(uint32_t node) const;
  // True when the member name equals `name` byte for byte once decoded.
  bool KeyEquals(uint32_t node, std::string_view name) const;
  // A string node's decoded text (escapes resolved, lone surrogates and
  // invalid bytes as U+FFFD); "" for other kinds.
  std::string String(uint32_t node) const;
  // The member `name` of an object (the last one when repeated), compared
  // exactly, or nullopt (also for non-objects).
  std::optional<uint32_t> Member(uint32_t object, std::string_view name) const;

 private:
  struct Node {
    uint32_t begin = 0;
    uint32_t len = 0;
    uint32_t key_begin = 0;  // the member name's bytes between its quotes
    uint32_t key_len = 0;
    uint32_t next = 0;
    uint32_t count = 0;
    RawKind kind = RawKind::kNull;
    bool key_escaped = false;  // the name holds a backslash
    bool escaped = false;      // a string value holding a backslash
  };
  class Builder;

  std::string_view text_;
  std::vector<Node> nodes_;
};

// Decodes the body of a valid JSON string (without its quotes) onto `out`.
void AppendUnescapedJSON(std::string* out, std::string_view body);

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_RAW_TREE_H_
