/*
 * Tests two record helpers: how ModelSystemPrompt joins prompt sections, and the JSON forms with
 * their declared key order and the omission of empty members.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvar/core/input.h"
#include "kelvar/core/run.h"
#include "kelvar/core/state.h"
#include "kelvar/core/tool_call.h"
#include "kelvar/event/builtin.h"
#include "platform/json/json.h"

namespace kelvar::core {
namespace {

TEST(ModelSystemPromptTest, JoinsNonEmptyPartsWithTwoLineFeeds) {
  struct Row {
    std::string system;
    std::vector<std::string> sections;
    std::string want;
  };
  // An empty system prompt adds no leading separator. Empty sections are skipped but
  // whitespace-only ones are kept, so "base" with {"a", "  "} gives "base\n\na\n\n  ".
  const std::vector<Row> rows = {
      {"", {}, ""},
      {"base", {}, "base"},
      {"", {"first", "", "third"}, "first\n\nthird"},
      {"base", {"a", "  "}, "base\n\na\n\n  "},
      {" padded ", {""}, " padded "},
  };
  for (const Row& row : rows) {
    State state;
    state.prompt = PromptState{row.system, row.sections};
    EXPECT_EQ(ModelSystemPrompt(&state), row.want);
  }
  EXPECT_EQ(ModelSystemPrompt(nullptr), "");
}

// Write renders an ordered_json with keys in insertion order, which is the order the expected
// strings spell out.
std::string Text(const nlohmann::ordered_json& json) { return platform::json::Write(json); }

TEST(RecordJsonTest, DeclaredKeysAndOmissionRules) {
  EXPECT_EQ(Text(ToJson(ToolCall{})), "{}");
  // raw set to 0 still appears in the output, unlike the zero integers of Usage below, which are
  // left out.
  EXPECT_EQ(Text(ToJson(ToolResult{.tool_call_id = "c1", .name = "t", .error = "t: failed", .raw = 0})),
            R"({"tool_call_id":"c1","name":"t","error":"t: failed","raw":0})");
  EXPECT_EQ(Text(ToJson(Usage{.input_tokens = 3, .cost_usd = 0.5})), R"({"input_tokens":3,"cost_usd":0.5})");

  RunInfo info;
  info.id = "r1";
  info.status = kRunStatusFailed;
  info.error = RunError{std::string(kRunErrorToolFailed), "boom"};
  // usage is written as {} even when empty, while error appears only because it is set.
  EXPECT_EQ(Text(ToJson(info)),
            R"({"id":"r1","status":"failed","usage":{},"error":{"code":"tool_failed","message":"boom"}})");
  EXPECT_EQ(Text(ToJson(RunResult{})), R"({"usage":{}})");
  EXPECT_EQ(Text(ToJson(StepInfo{.index = 1, .tool_executions = 2})), R"({"index":1,"tool_executions":2})");
  EXPECT_EQ(Text(ToJson(AgentInfo{.id = "kelvar", .kind = "kelvar"})), R"({"id":"kelvar","kind":"kelvar"})");

  RunInput input;
  input.session_id = "s1";
  input.metadata.user_id = "u1";
  input.messages.push_back(Message{.role = "user", .parts = {std::make_shared<event::TextEvent>("hi")}});
  auto input_json = ToJson(input);
  ASSERT_TRUE(input_json.ok());
  EXPECT_EQ(Text(*input_json),
            R"({"session_id":"s1","messages":[{"role":"user","parts":[{"type":"text","data":{"text":"hi"}}]}],)"
            R"("metadata":{"user_id":"u1"}})");
  // An empty RunInput still writes "metadata":{}.
  EXPECT_EQ(Text(*ToJson(RunInput{})), R"({"metadata":{}})");

  State state;
  // A message with a null part fails the whole State with the message encoder's error, which is
  // why ToJson(State) returns a Result.
  state.messages.push_back(Message{.parts = {nullptr}});
  auto state_json = ToJson(state);
  ASSERT_FALSE(state_json.ok());
  EXPECT_EQ(state_json.error().text(), "stream event is nil");
  EXPECT_EQ(Text(*ToJson(State{})), R"({"session":{},"prompt":{}})");
}

}  // namespace
}  // namespace kelvar::core
