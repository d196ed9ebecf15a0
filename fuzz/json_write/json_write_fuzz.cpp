// The JSON writer on arbitrary bytes: any string, valid UTF-8 or not, must be
// written as one valid JSON string that reads back as valid UTF-8 (the text
// itself when it was valid), in both escaping modes and inside a record; and
// QuotedAsIs must agree with what the writer wrote.

#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  for (bool escape_html : {true, false}) {
    std::string quoted;
    platform::json::AppendQuoted(&quoted, text, escape_html);
    // The as-is test answers for the writer: yes exactly when it changes nothing.
    FUZZ_CHECK(platform::json::QuotedAsIs(text, escape_html) == (quoted == "\"" + std::string(text) + "\""));
    auto back = platform::json::Parse(quoted);
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(back->is_string());
    const std::string& read = back->get_ref<const std::string&>();
    FUZZ_CHECK(platform::text::IsValidUtf8(read));
    if (platform::text::IsValidUtf8(text)) FUZZ_CHECK(read == text);
  }
  nlohmann::ordered_json record;
  record["key " + std::string(text.substr(0, 16))] = std::string(text);
  record["n"] = static_cast<double>(size) / 3;
  for (bool indent : {false, true}) {
    auto back = platform::json::ParseOrdered(platform::json::Write(record, {.indent = indent}));
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(back->size() == 2);
  }
  return 0;
}
