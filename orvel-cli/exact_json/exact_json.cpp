/*
 * Builds Documents that own a copy of their JSON text and an exact-digit RawIndex over it, and
 * writes them back with sorted keys, adding extra root members when some are given.
 */
#include "orvel-cli/exact_json/exact_json.h"

#include <utility>

namespace orvel::exact_json {

using platform::json::RawIndex;

platform::Result<Document> Document::Make(std::string_view text, bool whole) {
  Document doc;
  // The copy sits behind a unique_ptr, so the index's pointers into it stay valid when the
  // Document is moved.
  doc.text_ = std::make_unique<const std::string>(text);
  // `whole` decides whether content after the first value is an error.
  auto index = whole ? RawIndex::Parse(*doc.text_) : RawIndex::ParseFirst(*doc.text_);
  if (!index.ok()) return index.error();
  doc.index_ = std::move(*index);
  return doc;
}

platform::Result<Document> Document::Parse(std::string_view text) { return Make(text, true); }

platform::Result<Document> Document::ParseFirst(std::string_view text) { return Make(text, false); }

std::string Document::Write(const std::vector<platform::json::ExtraMember>& extra) const {
  std::string out;
  if (extra.empty()) {
    platform::json::AppendSorted(&out, index_, RawIndex::kRoot);
  } else {
    // Extra members go only through the object writer. With no extras, the plain sorted writer
    // handles a root of any kind.
    platform::json::AppendSortedObject(&out, index_, RawIndex::kRoot, extra);
  }
  return out;
}

}  // namespace orvel::exact_json
