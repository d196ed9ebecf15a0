// The JSON reader: Parse, the raw scanner behind Compact and SplitObject, and
// the round trip through the writer. The readers must agree on what is JSON
// (Parse may refuse more: numbers beyond a double), and what Parse reads must
// come back equal after Write.

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "platform/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  auto parsed = platform::json::Parse(text);
  auto compact = platform::json::Compact(text);
  if (parsed.ok()) FUZZ_CHECK(compact.ok());
  if (!compact.ok()) FUZZ_CHECK(!parsed.ok());
  auto members = platform::json::SplitObject(text);
  if (parsed.ok()) FUZZ_CHECK(members.ok() == (parsed->is_object() || parsed->is_null()));
  if (!parsed.ok()) return 0;
  const std::string written = platform::json::Write(*parsed);
  auto again = platform::json::Parse(written);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *parsed);
  FUZZ_CHECK(platform::json::Write(*again) == written);
  auto ordered = platform::json::ParseOrdered(text);
  FUZZ_CHECK(ordered.ok());
  return 0;
}
