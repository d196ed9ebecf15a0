// -----------------------------------------------------------------------------
// File: exact_json.h
// -----------------------------------------------------------------------------
//
// JSON documents that keep every number exactly as it was written. Ids on the
// data platform are integers of up to twenty digits; a parser that turns
// them into doubles (or 64-bit integers) changes them, and a request or a
// rendered table would then name another record. A Document owns its text
// and reads it through the shared exact-digit index (platform/json
// raw_index.h), so -0 stays -0 and 1e400 stays 1e400; it is written back with
// object keys in byte order by that index's one sorted writer.
//
// Example:
//
//   auto doc = exact_json::Document::ParseFirst(R"({"role_id": 12345678901234567890} trailing)");
//   std::string body = doc->Write({{"page_option", R"({"limit":20,"page":1})"}});
//   // {"page_option":{"limit":20,"page":1},"role_id":12345678901234567890}
//
// Documents are immutable; functions are thread-safe.

#ifndef ORVEL_CLI_EXACT_JSON_EXACT_JSON_H_
#define ORVEL_CLI_EXACT_JSON_EXACT_JSON_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/raw_index.h"
#include "platform/result.h"

namespace orvel::exact_json {

using platform::json::RawKind;

class Document {
 public:
  // One whole JSON document. Errors read as platform::json::Parse's.
  static platform::Result<Document> Parse(std::string_view text);

  // The first JSON value of `text`; what follows it is not read.
  static platform::Result<Document> ParseFirst(std::string_view text);

  const platform::json::RawIndex& index() const { return index_; }
  RawKind kind() const { return index_.Kind(platform::json::RawIndex::kRoot); }

  // Compact JSON: numbers as written, object keys in byte order, "<", ">"
  // and "&" in strings escaped as \u003c, \u003e, \u0026. An object may be
  // given `extra` members, which take the place of members of the same name.
  std::string Write(const std::vector<platform::json::ExtraMember>& extra = {}) const;

 private:
  static platform::Result<Document> Make(std::string_view text, bool whole);

  std::unique_ptr<const std::string> text_;  // the index points into it
  platform::json::RawIndex index_;
};

}  // namespace orvel::exact_json

#endif  // ORVEL_CLI_EXACT_JSON_EXACT_JSON_H_
