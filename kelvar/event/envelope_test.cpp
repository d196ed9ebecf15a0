/*
 * Tests the envelope's exact wire text, its round trip and its read errors. One table holds one
 * event per built-in type with every field set. Each event is encoded and compared byte for byte,
 * then decoded, checked for its concrete class and encoded again. Further tests cover members
 * omitted when empty, missing or null data, keys matched without regard to case, the read errors,
 * and AppendEvent building a JSON array from two envelopes.
 */
#include "kelvar/event/envelope.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelvar/event/builtin.h"

namespace kelvar::event {
namespace {

// One event per built-in type with every field set, its exact wire form, and a
// check that a read-back event has the original's type. With every field set,
// equal wire forms mean equal records.
struct Case {
  EventPtr event;
  std::string json;
  std::function<bool(const StreamEvent&)> same_type;
};

// The lambda keeps the concrete type E, so a decoded event of any other class fails the check even
// if it writes the same text.
template <typename E>
Case MakeCase(E value, std::string json) {
  return Case{std::make_shared<E>(std::move(value)), std::move(json),
              [](const StreamEvent& got) { return dynamic_cast<const E*>(&got) != nullptr; }};
}

std::vector<Case> BuiltinCases() {
  return {
      MakeCase(SessionStartEvent("kelvar"), R"({"type":"session_start","data":{"agent_id":"kelvar"}})"),
      MakeCase(SessionEndEvent("completed"), R"({"type":"session_end","data":{"reason":"completed"}})"),
      MakeCase(IterationStartEvent(3), R"({"type":"iteration_start","data":{"iteration":3}})"),
      MakeCase(IterationEndEvent(4), R"({"type":"iteration_end","data":{"iteration":4}})"),
      MakeCase(LLMRequestStartEvent("gpt-x"), R"({"type":"llm_request_start","data":{"model":"gpt-x"}})"),
      MakeCase(LLMRequestEndEvent("stop"), R"({"type":"llm_request_end","data":{"finish_reason":"stop"}})"),
      MakeCase(LLMUsageEvent("m", 10, 5, 15, 0.25),
               R"({"type":"llm_usage","data":{"model":"m","prompt_tokens":10,"completion_tokens":5,)"
               R"("total_tokens":15,"cost_usd":0.25}})"),
      MakeCase(TextStartEvent(), R"({"type":"text_start","data":{}})"),
      MakeCase(TextDeltaEvent("a<b>&c"), R"({"type":"text_delta","data":{"delta":"a\u003cb\u003e\u0026c"}})"),
      MakeCase(TextEndEvent(), R"({"type":"text_end","data":{}})"),
      MakeCase(ToolStartEvent("c1", "file_read"),
               R"({"type":"tool_start","data":{"tool_call_id":"c1","tool_name":"file_read"}})"),
      MakeCase(ToolEndEvent("c1", "file_read"),
               R"({"type":"tool_end","data":{"tool_call_id":"c1","tool_name":"file_read"}})"),
      MakeCase(ToolResultEvent("c1", "file_read", "ok", "bad"),
               R"({"type":"tool_result","data":{"tool_call_id":"c1","tool_name":"file_read","result":"ok",)"
               R"("error":"bad"}})"),
      MakeCase(ToolErrorEvent("c1", "boom"), R"({"type":"tool_error","data":{"tool_call_id":"c1","error":"boom"}})"),
      MakeCase(ToolCancelledEvent("c1"), R"({"type":"tool_cancelled","data":{"tool_call_id":"c1"}})"),
      MakeCase(ErrorEvent(429, "slow down"), R"({"type":"error","data":{"code":429,"error":"slow down"}})"),
      MakeCase(ContextOverflowEvent(), R"({"type":"context-overflow","data":{}})"),
      MakeCase(ContextCompactedEvent("summary", "overflow", 7, 3),
               R"({"type":"context_compacted","data":{"strategy":"summary","trigger":"overflow",)"
               R"("dropped_messages":7,"remaining_messages":3}})"),
      MakeCase(TextEvent("hello\nworld"), R"({"type":"text","data":{"text":"hello\nworld"}})"),
      MakeCase(MediaEvent("image", "https://x/y.png", "image/png", "y.png"),
               R"({"type":"media","data":{"kind":"image","url":"https://x/y.png","media_type":"image/png",)"
               R"("name":"y.png"}})"),
      MakeCase(ToolCallEvent("call_1", "shell_exec", R"({"cmd":"ls"})"),
               R"({"type":"tool_call","data":{"id":"call_1","tool_name":"shell_exec",)"
               R"("args_json":"{\"cmd\":\"ls\"}"}})"),
  };
}

TEST(EnvelopeTest, EveryBuiltinTypeWritesItsExactFormAndRoundTrips) {
  std::vector<Case> cases = BuiltinCases();
  // The count guards the table itself: dropping or adding a case changes it from 21.
  ASSERT_EQ(cases.size(), 21u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event->Name()));
    auto text = EncodeEvent(c.event);
    ASSERT_TRUE(text.ok()) << text.error().text();
    EXPECT_EQ(*text, c.json);

    auto back = DecodeEvent(*text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    // The decoded event must be a new object, not the one that was encoded.
    EXPECT_NE(back->get(), c.event.get());
    EXPECT_TRUE(c.same_type(**back));
    // Encoding the read-back event must give the same text again; with every field set, this shows
    // every field survived.
    EXPECT_EQ(*EncodeEvent(*back), c.json);
  }
}

TEST(EnvelopeTest, ZeroValuesAndOmittedMembers) {
  struct Row {
    EventPtr event;
    std::string json;
  };
  // The rows show which members drop out when empty. tool_result keeps only tool_call_id and any
  // non-empty names. An error code of 0 is left out. llm_usage writes every number even at zero,
  // with cost_usd as 0. media drops an empty media_type and name. tool_start always writes both
  // ids, even as "".
  const std::vector<Row> rows = {
      {std::make_shared<ToolResultEvent>("c1", "", "", ""), R"({"type":"tool_result","data":{"tool_call_id":"c1"}})"},
      {std::make_shared<ToolResultEvent>("c1", "t", "", ""),
       R"({"type":"tool_result","data":{"tool_call_id":"c1","tool_name":"t"}})"},
      {std::make_shared<ErrorEvent>(0, "x"), R"({"type":"error","data":{"error":"x"}})"},
      {std::make_shared<LLMUsageEvent>(),
       R"({"type":"llm_usage","data":{"model":"","prompt_tokens":0,"completion_tokens":0,"total_tokens":0,)"
       R"("cost_usd":0}})"},
      {std::make_shared<MediaEvent>("image", "u", "", ""), R"({"type":"media","data":{"kind":"image","url":"u"}})"},
      {std::make_shared<ToolStartEvent>(), R"({"type":"tool_start","data":{"tool_call_id":"","tool_name":""}})"},
  };
  for (const Row& row : rows) {
    auto text = EncodeEvent(row.event);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, row.json);
  }
}

TEST(EnvelopeTest, MissingOrNullDataReadsAsZeroValues) {
  // The third input adds spaces around keys, colons and values, showing that whitespace does not
  // affect the result.
  for (const char* json : {R"({"type":"text_start"})", R"({"type":"text_start","data":null})",
                           R"({"type" : "text_start" , "data" : null })"}) {
    auto event = DecodeEvent(json);
    ASSERT_TRUE(event.ok()) << json << ": " << event.error().text();
    ASSERT_NE(dynamic_cast<TextStartEvent*>(event->get()), nullptr) << json;
    EXPECT_EQ(*EncodeEvent(*event), R"({"type":"text_start","data":{}})");
  }

  auto usage = DecodeEvent(R"({"type":"llm_usage"})");
  ASSERT_TRUE(usage.ok());
  // An llm_usage with no data must encode the same as a default-constructed record.
  EXPECT_EQ(*EncodeEvent(*usage), *EncodeEvent(std::make_shared<LLMUsageEvent>()));
}

TEST(EnvelopeTest, ReadingIgnoresUnknownMembersAndMatchesKeysWithoutCase) {
  // Keys match without regard to case both in the envelope (TYPE, Data) and in the data.
  // Re-encoding uses the lower-case names and drops the unknown member "extra".
  auto event = DecodeEvent(R"({"TYPE":"text","Data":{"text":"hi","extra":1}})");
  ASSERT_TRUE(event.ok()) << event.error().text();
  auto* text = dynamic_cast<TextEvent*>(event->get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "hi");
  EXPECT_EQ(*EncodeEvent(*event), R"({"type":"text","data":{"text":"hi"}})");

  // ID and Tool_Name fill the id and tool_name fields, showing that case-insensitive matching also
  // applies to members inside data.
  auto call = DecodeEvent(R"({"type":"tool_call","data":{"ID":"c9","Tool_Name":"x","args_json":"{}"}})");
  ASSERT_TRUE(call.ok());
  auto* typed = dynamic_cast<ToolCallEvent*>(call->get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->id, "c9");
  EXPECT_EQ(typed->tool_name, "x");
}

TEST(EnvelopeTest, ReadErrors) {
  struct Row {
    std::string json;
    std::string error;  // exact text, or "" when only failure is checked
  };
  // A null type reads as empty and so gives the type-required error. Rows with no error text only
  // check for failure: a string where an integer belongs, data that is an array, a numeric type,
  // an array envelope, truncated JSON and empty input.
  const std::vector<Row> rows = {
      {R"({"data":{"text":"x"}})", "event type is required"},
      {R"({"type":"","data":{}})", "event type is required"},
      {R"({"type":null})", "event type is required"},
      {R"({"type":"no_such_type","data":{}})", "event not registered: no_such_type"},
      {R"({"type":"iteration_start","data":{"iteration":"3"}})", ""},
      {R"({"type":"text","data":[1]})", ""},
      {R"({"type":5})", ""},
      {R"([1,2])", ""},
      {R"({"type":"text")", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    auto event = DecodeEvent(row.json);
    ASSERT_FALSE(event.ok()) << row.json;
    if (!row.error.empty()) {
      EXPECT_EQ(event.error().text(), row.error) << row.json;
    }
  }
}

TEST(EnvelopeTest, EncodeOfNullEventFails) {
  // EventPtr() is an empty shared_ptr; the overload passes its null get() through and gets the
  // exact error text.
  auto text = EncodeEvent(EventPtr());
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().text(), "stream event is nil");
}

TEST(EnvelopeTest, AppendEventExtendsABuffer) {
  // AppendEvent adds to whatever the string already holds, so the caller can join envelopes with
  // its own separators and brackets.
  std::string line = "[";
  AppendEvent(&line, TextEvent("a"));
  line += ",";
  AppendEvent(&line, IterationEndEvent(2));
  line += "]";
  EXPECT_EQ(line, R"([{"type":"text","data":{"text":"a"}},{"type":"iteration_end","data":{"iteration":2}}])");
}

}  // namespace
}  // namespace kelvar::event
