/*
 * Checks the quick message reader against the general one. Each test line is either read by
 * TryDecodeMessage into a message whose encoded JSON and metadata equal what Message::FromJson
 * makes of the parsed tree, or given up on; which of the two happens is fixed per case.
 * GeneralReading is the reference that every comparison uses. A second test checks that
 * Message::DecodeJson gives the general reading for lines the quick reader refuses. A template
 * fills every member of each part's kMembers table and checks that each one comes back.
 */
#include "kelvar/core/message_decoder.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kelvar/event/builtin.h"
#include "platform/json/json.h"

namespace kelvar::core {
namespace {

// The message the general reader makes of `line` (a parsed tree read by
// FromJson), as its JSON text; "error: ..." when it fails.
std::string GeneralReading(const std::string& line) {
  // Parse failures and FromJson failures are both flattened to "error: " plus their text, so an
  // error outcome compares as a plain string against a successful encoding.
  auto doc = platform::json::Parse(line);
  if (!doc.ok()) return "error: " + doc.error().text();
  auto message = Message::FromJson(*doc);
  if (!message.ok()) return "error: " + message.error().text();
  return *message->EncodeJson();
}

// The quick reader either reads a line exactly as the general reader does, or
// gives the line up; it must not give up on the lines transcripts hold.
TEST(TryDecodeMessageTest, ReadsAsTheGeneralReaderOrGivesUp) {
  // The name feeds SCOPED_TRACE so a failure shows its case. quick is the expected return of
  // TryDecodeMessage only: false says the quick reader gives up, and the general reader may then
  // still read the line or fail.
  struct Case {
    const char* name;
    std::string line;
    bool quick;  // read by the quick reader
  };
  // The cases form three groups split by blank lines. The first holds ordinary transcript shapes.
  // The second holds lookup and decoding rules the quick reader must share: names in any case,
  // repeated members, member order, U+FFFD. The third holds lines it must refuse. The nesting pair
  // brackets the reader's limit: 40 nested arrays are read, 200 are refused. 1e400 is refused even
  // in a member nothing reads, because the whole line is validated.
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

      {"names matching only without regard to case, by the one lookup rule",
       R"({"ROLE":"user","Parts":[{"TYPE":"text","Data":{"tEXT":"b","Text":"a"}}],"metaDATA":{"k":1}})", true},
      {"an exact name beats the others", R"({"Role":"x","role":"user","ROLE":"y"})", true},
      {"data before type", R"({"parts":[{"data":{"text":"a"},"type":"text"}]})", true},
      {"type and data twice", R"({"parts":[{"type":"media","data":{"url":"u"},"type":"text","data":{"text":"b"}}]})",
       true},
      {"invalid UTF-8 and lone surrogates read as U+FFFD",
       "{\"role\":\"us\xff\",\"parts\":[{\"type\":\"text\",\"data\":{\"text\":\"\\ud800\xc3\"}}]}", true},
      {"metadata nested deeply", R"({"metadata":{"a":)" + std::string(40, '[') + std::string(40, ']') + "}}", true},

      {"another part type", R"({"parts":[{"type":"session_start","data":{"agent_id":"a"}}]})", false},
      {"an unregistered part type", R"({"parts":[{"type":"nope","data":{}}]})", false},
      {"no type", R"({"parts":[{"data":{"text":"a"}}]})", false},
      {"a number where a string belongs", R"({"parts":[{"type":"text","data":{"text":1}}]})", false},
      {"a role of the wrong type", R"({"role":["user"]})", false},
      {"parts of the wrong type", R"({"parts":{"type":"text"}})", false},
      {"a part that is no object", R"({"parts":[null]})", false},
      {"data that is no object", R"({"parts":[{"type":"text","data":"t"}]})", false},
      {"metadata that is no object", R"({"metadata":[1]})", false},
      {"a message that is no object", "null", false},
      {"a syntax error", R"({"role":"user",})", false},
      {"text after the message", R"({"role":"user"} x)", false},
      {"a second message after a NUL byte", std::string(R"({"role":"user"})") + '\0' + R"({"role":"tool"})", false},
      {"a NUL byte after the message", std::string(R"({"role":"user"})") + '\0', false},
      {"a number beyond a double in a member nothing reads", R"({"role":"user","x":1e400})", false},
      {"truncated", R"({"role":"us)", false},
      {"nested beyond the reader's limit",
       R"({"metadata":{"a":)" + std::string(200, '[') + std::string(200, ']') + "}}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message quick;
    // quick starts as a default Message, as the header requires of *out.
    const bool read = TryDecodeMessage(c.line, &quick);
    EXPECT_EQ(read, c.quick);
    // A refused line is not compared, since the quick reader leaves its output unspecified then.
    if (!read) continue;
    const std::string general = GeneralReading(c.line);
    // The encoded text covers role, parts and metadata together. The metadata is then also
    // compared as a JSON value, not only through its text.
    EXPECT_EQ(*quick.EncodeJson(), general);
    auto doc = platform::json::Parse(c.line);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(quick.metadata, Message::FromJson(*doc)->metadata);
  }
}

// Whatever the quick reader gives up on, DecodeJson still reads, or fails
// with the general reader's error.
TEST(TryDecodeMessageTest, DecodeJsonFallsBackToTheGeneralReader) {
  // The lines cover a part type outside the four, an unknown type with no data, a number where a
  // string belongs, a NUL byte followed by a second message, and an out-of-range number in a
  // member nothing reads.
  const std::string lines[] = {
      R"({"ROLE":"user","parts":[{"type":"session_start","data":{"agent_id":"a"}}]})",
      R"({"parts":[{"type":"nope"}]})",
      R"({"parts":[{"type":"text","data":{"text":1}}]})",
      std::string(R"({"role":"user"})") + '\0' + R"({"role":"tool"})",
      R"({"role":"user","x":1e400})",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    auto decoded = Message::DecodeJson(line);
    // Success and failure are folded into one string so both compare with GeneralReading in a
    // single expectation.
    const std::string got = decoded.ok() ? *decoded->EncodeJson() : "error: " + decoded.error().text();
    EXPECT_EQ(got, GeneralReading(line));
  }
  // Pins the NUL case's error: {"role":"user"} is 15 bytes long, so the NUL byte at offset 15 is
  // the character after the top-level value.
  EXPECT_EQ(GeneralReading(lines[3]), "error: invalid JSON at offset 15: invalid character after top-level value");
}

// Sets every member of Record's table to a text of its own and checks that
// the quick reader reads each back: a member added to the table is decoded
// with no change here or in the decoder.
template <typename Record>
void ExpectEveryMemberDecoded() {
  // n numbers the members so that each gets a distinct text, such as "value 2 of " followed by the
  // second member's name; a reader that stored one member's text into another's field would fail.
  auto record = std::make_shared<Record>();
  int n = 0;
  for (const event::TextMember<Record>& member : Record::kMembers) {
    record.get()->*member.field = "value " + std::to_string(++n) + " of " + std::string(member.name);
  }
  const Message message{.role = "user", .parts = {record}};
  // The line comes from EncodeJson, so the test follows whatever keys the records write rather
  // than a hand-written line.
  const std::string line = *message.EncodeJson();
  Message quick;
  ASSERT_TRUE(TryDecodeMessage(line, &quick)) << line;
  ASSERT_EQ(quick.parts.size(), 1u);
  // The dynamic_cast checks that the envelope's type string led to a Record and not to another
  // part type.
  const auto* read = dynamic_cast<const Record*>(quick.parts[0].get());
  ASSERT_NE(read, nullptr) << line;
  for (const event::TextMember<Record>& member : Record::kMembers) {
    EXPECT_EQ(read->*member.field, record.get()->*member.field) << member.name;
  }
}

// One call for each of the four part types the quick reader accepts.
TEST(TryDecodeMessageTest, ReadsEveryMemberOfEachPartsTable) {
  ExpectEveryMemberDecoded<event::TextEvent>();
  ExpectEveryMemberDecoded<event::MediaEvent>();
  ExpectEveryMemberDecoded<event::ToolCallEvent>();
  ExpectEveryMemberDecoded<event::ToolResultEvent>();
}

}  // namespace
}  // namespace kelvar::core
