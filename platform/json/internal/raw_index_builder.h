// -----------------------------------------------------------------------------
// File: raw_index_builder.h
// -----------------------------------------------------------------------------
//
// Internal to platform_json: what the raw scanner calls, when it is given
// one, to fill a RawIndex while it reads (a value begins, a scalar ends, a
// container closes). Kept inline: it runs once per value of texts of tens of
// megabytes.
//
// Example:
//
//   IndexBuilder builder(&index);
//   RawScanner scanner(text);
//   scanner.set_index(&builder);
//   if (!scanner.Document()) return scanner.error();

#ifndef PLATFORM_JSON_RAW_INDEX_BUILDER_H_
#define PLATFORM_JSON_RAW_INDEX_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/json/raw_index.h"

namespace platform::json::internal {

class IndexBuilder {
 public:
  explicit IndexBuilder(RawIndex* index) : nodes_(&index->nodes_), containers_(&index->containers_) {}

  // A container's opening bracket at `pos`.
  void Open(size_t pos, bool object) {
    const auto slot = static_cast<uint32_t>(containers_->size());
    const uint32_t node = Push(pos, slot);
    containers_->push_back({});
    open_.push_back({node, slot, object});
  }

  // The innermost open container ends just before `pos`.
  void Close(size_t pos) {
    RawIndex::Container& c = (*containers_)[open_.back().slot];
    c.end = static_cast<uint32_t>(pos);
    c.next = static_cast<uint32_t>(nodes_->size());
    open_.pop_back();
  }

  // A string, number or literal at [begin, end).
  void Scalar(size_t begin, size_t end) { Push(begin, static_cast<uint32_t>(end - begin)); }

 private:
  struct OpenContainer {
    uint32_t node;
    uint32_t slot;
    bool object;
  };

  uint32_t Push(size_t begin, uint32_t aux) {
    if (!open_.empty()) {
      ++(*containers_)[open_.back().slot].count;
      if (open_.back().object) aux |= RawIndex::kMemberBit;
    }
    nodes_->push_back({static_cast<uint32_t>(begin), aux});
    return static_cast<uint32_t>(nodes_->size() - 1);
  }

  std::vector<RawIndex::Node>* nodes_;
  std::vector<RawIndex::Container>* containers_;
  std::vector<OpenContainer> open_;
};

}  // namespace platform::json::internal

#endif  // PLATFORM_JSON_RAW_INDEX_BUILDER_H_
