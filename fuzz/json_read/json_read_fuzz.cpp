// The JSON reader: Parse, the raw scanner behind Compact and SplitObject, and
// the round trip through the writer. The readers must agree on what is JSON
// (Parse may refuse more: numbers beyond a double), what Parse reads must
// come back equal after Write, and the raw and the DOM record readers must
// read the same fields. The number test must take what the scanner takes.

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "platform/json/json.h"

namespace {

std::string ErrorText(const platform::Status& st) { return st.ok() ? "" : st.error().text(); }

// The raw record reader must read every member as the DOM reader does.
void CompareRecordReaders(std::string_view text, const nlohmann::json& object) {
  auto dom = platform::json::ObjectReader::Make(object, "rec");
  auto raw = platform::json::RawObjectReader::Make(text, "rec");
  FUZZ_CHECK(dom.ok() && raw.ok());
  int checked = 0;
  for (const auto& [key, value] : object.items()) {
    if (++checked > 8) break;
    std::string s1, s2;
    FUZZ_CHECK(ErrorText(dom->Get(key, &s1)) == ErrorText(raw->Get(key, &s2)));
    FUZZ_CHECK(s1 == s2);
    int64_t i1 = 0, i2 = 0;
    FUZZ_CHECK(ErrorText(dom->Get(key, &i1)) == ErrorText(raw->Get(key, &i2)));
    FUZZ_CHECK(i1 == i2);
    bool b1 = false, b2 = false;
    FUZZ_CHECK(ErrorText(dom->Get(key, &b1)) == ErrorText(raw->Get(key, &b2)));
    FUZZ_CHECK(b1 == b2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  auto parsed = platform::json::Parse(text);
  auto compact = platform::json::Compact(text);
  if (parsed.ok()) FUZZ_CHECK(compact.ok());
  if (!compact.ok()) FUZZ_CHECK(!parsed.ok());
  auto members = platform::json::SplitObject(text);
  if (parsed.ok()) FUZZ_CHECK(members.ok() == (parsed->is_object() || parsed->is_null()));
  // The number test is the scanner's grammar: a lone number, nothing around it.
  const bool lone_number =
      compact.ok() && *compact == text && !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
  FUZZ_CHECK(platform::json::IsNumber(text) == lone_number);
  if (!parsed.ok()) return 0;
  const std::string written = platform::json::Write(*parsed);
  auto again = platform::json::Parse(written);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *parsed);
  // The text settles after one more round: a float -0 is written "-0", which
  // reads back as the integer 0 (equal, and written "0" from then on).
  const std::string second = platform::json::Write(*again);
  FUZZ_CHECK(platform::json::Write(*platform::json::Parse(second)) == second);
  auto ordered = platform::json::ParseOrdered(text);
  FUZZ_CHECK(ordered.ok());
  if (parsed->is_object()) CompareRecordReaders(text, *parsed);
  return 0;
}
