#include "kelvar/core/message_decoder.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace kelvar::core {
namespace {

// The message the general reader makes of `line` (a parsed tree read by
// FromJson), as its JSON text; "error: ..." when it fails.
std::string GeneralReading(const std::string& line) {
  auto doc = platform::json::Parse(line);
  if (!doc.ok()) return "error: " + doc.error().text();
  auto message = Message::FromJson(*doc);
  if (!message.ok()) return "error: " + message.error().text();
  return *message->EncodeJson();
}

// The quick reader either reads a line exactly as the general reader does, or
// gives the line up; it must not give up on the lines transcripts hold.
TEST(TryDecodeMessageTest, ReadsAsTheGeneralReaderOrGivesUp) {
  struct Case {
    const char* name;
    std::string line;
    bool quick;  // read by the quick reader
  };
  const Case cases[] = {
      {"user text", R"({"role":"user","parts":[{"type":"text","data":{"text":"hello <b> & \"you\"\n"}}]})", true},
      {"assistant text and tool calls",
       R"({"role":"assistant","parts":[{"type":"text","data":{"text":"Reading."}},)"
       R"({"type":"tool_call","data":{"id":"call_1","tool_name":"file_read","args_json":"{\"path\":\"a.cpp\"}"}},)"
       R"({"type":"tool_call","data":{"id":"call_2","tool_name":"grep","args_json":""}}]})",
       true},
      {"tool result with metadata",
       R"({"role":"tool","parts":[{"type":"tool_result","data":{"tool_call_id":"call_1","tool_name":"file_read",)"
       R"("result":"int main() {}","error":"partial"}}],"metadata":{"step":3,"big":18446744073709551615,)"
       R"("neg":-2,"ratio":0.25,"ok":true,"none":null,"list":[1,[2,{"a":"b"}],{}],"nested":{"x":{"y":[]}}}})",
       true},
      {"media",
       R"({"role":"user","parts":[{"type":"media","data":{"kind":"image","url":"file:///a.png",)"
       R"("media_type":"image/png","name":"a.png"}}]})",
       true},
      {"escapes and characters beyond ASCII",
       R"({"role":"user","parts":[{"type":"text","data":{"text":"caf\u00e9 \ud83d\ude00 \t\\ \/ é 😀"}}]})", true},
      {"white space between tokens", " {\n \"role\" : \"user\" ,\t\"parts\" : [ ] } \r\n", true},
      {"empty object", "{}", true},
      {"unknown members anywhere are ignored",
       R"({"x":{"deep":[1,{"role":"no"}]},"role":"user","parts":[{"extra":[{"type":"tool_call"}],"type":"text",)"
       R"("data":{"text":"t","unknown":{"text":"no"}},"more":null}],"tail":"s"})",
       true},
      {"null members read as absent",
       R"({"role":null,"parts":[{"type":"tool_result","data":{"tool_call_id":null,"result":"r"}},)"
       R"({"type":"text","data":null}],"metadata":null})",
       true},
      {"a repeated member keeps its last value",
       R"({"role":"user","role":"tool","parts":[{"type":"text","data":{"text":"a","text":"b"}}],)"
       R"("parts":[{"type":"text","data":{"text":"c","text":null}}],"metadata":{"k":1,"k":{"z":2}}})",
       true},
      {"a repeated metadata member", R"({"metadata":{"a":1},"metadata":null})", true},
      {"parts null after parts", R"({"parts":[{"type":"text","data":{"text":"a"}}],"parts":null})", true},

      {"names matching only without regard to case", R"({"ROLE":"user"})", false},
      {"a data member matching only without regard to case", R"({"parts":[{"type":"text","data":{"Text":"a"}}]})",
       false},
      {"an envelope member matching only without regard to case", R"({"parts":[{"Type":"text"}]})", false},
      {"another part type", R"({"parts":[{"type":"session_start","data":{"agent_id":"a"}}]})", false},
      {"an unregistered part type", R"({"parts":[{"type":"nope","data":{}}]})", false},
      {"data before type", R"({"parts":[{"data":{"text":"a"},"type":"text"}]})", false},
      {"no type", R"({"parts":[{"data":{"text":"a"}}]})", false},
      {"type twice", R"({"parts":[{"type":"text","type":"media","data":{}}]})", false},
      {"data twice", R"({"parts":[{"type":"text","data":{"text":"a"},"data":{"text":"b"}}]})", false},
      {"a number where a string belongs", R"({"parts":[{"type":"text","data":{"text":1}}]})", false},
      {"a role of the wrong type", R"({"role":["user"]})", false},
      {"parts of the wrong type", R"({"parts":{"type":"text"}})", false},
      {"a part that is no object", R"({"parts":[null]})", false},
      {"data that is no object", R"({"parts":[{"type":"text","data":"t"}]})", false},
      {"metadata that is no object", R"({"metadata":[1]})", false},
      {"a message that is no object", "null", false},
      {"invalid UTF-8", "{\"role\":\"us\xff\"}", false},
      {"a lone surrogate escape", R"({"role":"\ud800"})", false},
      {"a syntax error", R"({"role":"user",})", false},
      {"text after the message", R"({"role":"user"} x)", false},
      {"truncated", R"({"role":"us)", false},
      {"metadata nested deeply", R"({"metadata":{"a":)" + std::string(40, '[') + std::string(40, ']') + "}}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message quick;
    const bool read = TryDecodeMessage(c.line, &quick);
    EXPECT_EQ(read, c.quick);
    if (!read) continue;
    const std::string general = GeneralReading(c.line);
    EXPECT_EQ(*quick.EncodeJson(), general);
    auto doc = platform::json::Parse(c.line);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(quick.metadata, Message::FromJson(*doc)->metadata);
  }
}

// Whatever the quick reader gives up on, DecodeJson still reads, or fails
// with the general reader's error.
TEST(TryDecodeMessageTest, DecodeJsonFallsBackToTheGeneralReader) {
  const std::string lines[] = {R"({"ROLE":"user","parts":[{"type":"session_start","data":{"agent_id":"a"}}]})",
                               R"({"parts":[{"type":"nope"}]})", R"({"parts":[{"type":"text","data":{"text":1}}]})",
                               "{\"role\":\"us\xff\"}"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    auto decoded = Message::DecodeJson(line);
    const std::string got = decoded.ok() ? *decoded->EncodeJson() : "error: " + decoded.error().text();
    EXPECT_EQ(got, GeneralReading(line));
  }
}

}  // namespace
}  // namespace kelvar::core
