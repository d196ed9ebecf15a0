/*
 * Table-driven tests of both validators. Each case compares the full error text, or "" for
 * success, so a change to a message or to the order of checks fails here. Msg builds a message
 * from a role and parts. Call builds a tool_call part that defaults to tool "ls" with arguments
 * "{}". Answer builds a "tool" message holding one tool_result for the given id.
 */
#include "kelvar/middleware/model_fallback/validate.h"

#include <gtest/gtest.h>

#include "kelvar/event/builtin.h"

namespace kelvar::middleware::model_fallback {
namespace {

core::Message Msg(std::string role, std::vector<event::EventPtr> parts) {
  core::Message m;
  m.role = std::move(role);
  m.parts = std::move(parts);
  return m;
}

// The defaults give a call that passes every shape check, so a case only needs to spell out the
// field it breaks.
event::EventPtr Call(std::string id, std::string name = "ls", std::string args = "{}") {
  return std::make_shared<event::ToolCallEvent>(std::move(id), std::move(name), std::move(args));
}

// Apart from the id, the fields of the result event are fixed, because the validator only reads
// the call id.
core::Message Answer(std::string id) {
  return Msg("tool", {std::make_shared<event::ToolResultEvent>(std::move(id), "ls", "ok", "")});
}

// Each field is trimmed before it is checked: " c1 " and " ls " pass, and " null " passes as the
// JSON literal. "[1]" and a truncated object fail, and the JSON reader's own text follows the
// prefix.
TEST(ValidateToolCallTest, Cases) {
  struct Case {
    core::ToolCall call;
    std::string want;  // "" when valid
  };
  const std::vector<Case> cases = {
      {{"c1", "ls", R"({"path":"."})"}, ""},
      {{" c1 ", " ls ", " null "}, ""},
      {{"  ", "ls", "{}"}, "model_fallback: tool call missing id"},
      {{" c1 ", " ", "{}"}, "model_fallback: tool call c1 missing name"},
      {{"c1", "ls", " \n"}, "model_fallback: tool call c1 has empty args_json"},
      {{"c1", "ls", "[1]"},
       "model_fallback: tool call c1 has invalid args_json: json: cannot unmarshal array into object"},
      {{"c1", "ls", "{\"a\":"}, "model_fallback: tool call c1 has invalid args_json: unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    platform::Status st = ValidateToolCall(c.call);
    // Comparing the text instead of ok() pins both the wording and which of several faults is
    // reported first.
    EXPECT_EQ(st.ok() ? "" : st.error().text(), c.want) << c.call.id << " " << c.call.args_json;
  }
}

// The cases show several rules. A result before its call is an orphan. Ids are trimmed on both
// sides before matching. Roles must match exactly, so "Tool" is skipped and the calls of a
// "system" message are never shape-checked.
TEST(ValidateToolContextTest, Cases) {
  struct Case {
    const char* name;
    std::vector<core::Message> messages;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"paired", {Msg("user", {}), Msg("assistant", {Call("a"), Call("b")}), Answer("a"), Answer("b")}, ""},
      {"ids trimmed on both sides",
       {Msg("assistant", {Call(" a ")}), Answer("a"), Msg("assistant", {Call("b")}), Answer("  b\t")},
       ""},
      {"answer before its call",
       {Answer("a"), Msg("assistant", {Call("a")})},
       "model_fallback: orphan tool result for call_id a"},
      {"answer to nothing",
       {Msg("assistant", {Call("a")}), Answer(" z ")},
       "model_fallback: orphan tool result for call_id z"},
      {"tool message without result",
       {Msg("assistant", {Call("a")}), Msg("tool", {std::make_shared<event::TextEvent>("x")})},
       "model_fallback: tool message missing tool result"},
      {"blank answer id",
       {Msg("assistant", {Call("a")}), Answer(" ")},
       "model_fallback: tool message missing tool_call_id"},
      {"bad call in history",
       {Msg("assistant", {Call("a", "ls", "[]")})},
       "model_fallback: tool call a has invalid args_json: json: cannot unmarshal array into object"},
      {"other roles ignored", {Msg("Tool", {}), Msg("system", {Call("", "", "")})}, ""},
  };
  // The case name is streamed into the failure so that a failing row can be found in the table.
  for (const Case& c : cases) {
    platform::Status st = ValidateToolContext(c.messages);
    EXPECT_EQ(st.ok() ? "" : st.error().text(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace kelvar::middleware::model_fallback
