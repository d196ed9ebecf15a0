/*
 * Tests Message's JSON form. Encoding leaves out an empty role, parts and metadata. A message
 * survives an encode-decode round trip byte for byte, and a null part fails encoding. A bad part
 * or a wrongly typed member fails the whole decode, while null members and keys in another case
 * are accepted. ToolCalls parses only argument texts that are JSON objects.
 */
#include "kelvar/core/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvar/event/builtin.h"

namespace kelvar::core {
namespace {

using event::EventPtr;

TEST(MessageTest, JsonFormOmitsEmptyMembers) {
  struct Row {
    Message message;
    std::string json;
  };
  std::vector<Row> rows;
  rows.push_back({Message{}, "{}"});
  rows.push_back({Message{.role = "user", .parts = {std::make_shared<event::TextEvent>("hi")}},
                  R"({"role":"user","parts":[{"type":"text","data":{"text":"hi"}}]})"});
  // An empty metadata object is left out just as null is, so no metadata key appears.
  rows.push_back({Message{.role = "tool", .metadata = nlohmann::json::object()}, R"({"role":"tool"})"});
  rows.push_back({Message{.metadata = {{"z", 1}, {"a", "<x>"}}}, R"({"metadata":{"a":"\u003cx\u003e","z":1}})"});
  for (const Row& row : rows) {
    auto json = row.message.EncodeJson();
    ASSERT_TRUE(json.ok()) << json.error().text();
    EXPECT_EQ(*json, row.json);
  }
}

TEST(MessageTest, RoundTripKeepsRolePartsAndMetadata) {
  Message message{.role = "assistant",
                  .parts = {std::make_shared<event::TextEvent>("let me look"),
                            std::make_shared<event::ToolCallEvent>("c1", "file_read", R"({"path":"a.txt"})"),
                            std::make_shared<event::MediaEvent>("image", "https://x/y.png", "", "")},
                  .metadata = {{"source", "test"}, {"nested", {{"n", 1.5}, {"list", {1, "two", nullptr}}}}}};
  auto json = message.EncodeJson();
  ASSERT_TRUE(json.ok());

  auto back = Message::DecodeJson(*json);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->role, "assistant");
  ASSERT_EQ(back->parts.size(), 3u);
  EXPECT_EQ(back->parts[1]->Name(), "tool_call");
  EXPECT_EQ(back->metadata, message.metadata);
  // Re-encoding the decoded message gives the same bytes, so decoding loses nothing that encoding
  // writes.
  EXPECT_EQ(*back->EncodeJson(), *json);
}

TEST(MessageTest, EncodeFailsOnANullPart) {
  Message message{.role = "user", .parts = {std::make_shared<event::TextEvent>("a"), EventPtr()}};
  auto json = message.EncodeJson();
  ASSERT_FALSE(json.ok());
  // One null part fails the whole message, even after a valid part.
  EXPECT_EQ(json.error().text(), "stream event is nil");
}

TEST(MessageTest, ReadErrorsFailTheWholeMessage) {
  struct Row {
    std::string json;
    std::string error;  // exact text, or "" when only failure is checked
  };
  // The first row shows that a valid earlier part does not save the message. Rows with an empty
  // error check only that decoding fails.
  const std::vector<Row> rows = {
      {R"({"role":"user","parts":[{"type":"text","data":{"text":"a"}},{"type":"mystery","data":{}}]})",
       "event not registered: mystery"},
      {R"({"role":"user","parts":[null]})", "event type is required"},
      {R"({"role":"user","parts":{"type":"text"}})", ""},
      {R"({"role":"user","metadata":[1]})", ""},
      {R"({"role":7})", ""},
      {R"({"role":"user")", ""},
  };
  for (const Row& row : rows) {
    auto message = Message::DecodeJson(row.json);
    ASSERT_FALSE(message.ok()) << row.json;
    if (!row.error.empty()) {
      EXPECT_EQ(message.error().text(), row.error);
    }
  }
}

TEST(MessageTest, ReadingAcceptsNullMembersAndKeysInAnyCase) {
  // "ROLE" finds role through the case-insensitive lookup. Null parts and metadata read as absent,
  // and the unknown "other" is ignored.
  auto message = Message::DecodeJson(R"({"ROLE":"user","parts":null,"metadata":null,"other":1})");
  ASSERT_TRUE(message.ok()) << message.error().text();
  EXPECT_EQ(message->role, "user");
  EXPECT_TRUE(message->parts.empty());
  // Metadata given as null stays null rather than becoming an empty object.
  EXPECT_TRUE(message->metadata.is_null());
}

TEST(MessageTest, ToolCallsDecodeObjectArgumentsOnly) {
  Message message{.role = "assistant",
                  .parts = {std::make_shared<event::TextEvent>("x"),
                            std::make_shared<event::ToolCallEvent>("c1", "a", R"({"k":[1]})"),
                            std::make_shared<event::ToolCallEvent>("c2", "b", "[1,2]"),
                            std::make_shared<event::ToolCallEvent>("c3", "c", "not json"),
                            std::make_shared<event::ToolCallEvent>("c4", "d", ""),
                            std::make_shared<event::ToolCallEvent>("c5", "e", "null")}};
  // Each tool_call part yields one ToolCall in order, and text parts are skipped. args is filled
  // only when args_json parses to an object, so an array, invalid text, the empty string and
  // "null" all leave args null while args_json keeps the raw text.
  std::vector<ToolCall> calls = message.ToolCalls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], (ToolCall{"c1", "a", R"({"k":[1]})", nlohmann::json{{"k", {1}}}}));
  for (size_t i = 1; i < calls.size(); ++i) {
    EXPECT_TRUE(calls[i].args.is_null()) << calls[i].id;
  }
  EXPECT_EQ(calls[1].args_json, "[1,2]");
  EXPECT_EQ(calls[2].args_json, "not json");

  Message plain{.role = "user", .parts = {std::make_shared<event::TextEvent>("x")}};
  EXPECT_TRUE(plain.ToolCalls().empty());
}

}  // namespace
}  // namespace kelvar::core
