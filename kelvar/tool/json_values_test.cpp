/*
 * Checks Value on records, null pointers, shared pointers and raw JSON. Records become plain maps
 * with their JSON keys, and keys come out sorted. NaN is written as null, and a writer that fails
 * yields the two-key error map.
 */
#include "kelvar/tool/json_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "kelvar/core/message.h"
#include "kelvar/core/tool_call.h"
#include "kelvar/event/builtin.h"

namespace kelvar::tool {
namespace {

TEST(ValueTest, RecordsBecomePlainMapsWithTheirJsonKeys) {
  core::ToolResult result{.tool_call_id = "c1", .name = "t", .result = "ok"};
  nlohmann::json value = Value(result);
  EXPECT_EQ(value, (nlohmann::json{{"name", "t"}, {"result", "ok"}, {"tool_call_id", "c1"}}));

  const core::ToolResult* missing = nullptr;
  EXPECT_TRUE(Value(missing).is_null());
  EXPECT_TRUE(Value(nullptr).is_null());
  // A shared pointer unwraps to the same map as the record itself.
  EXPECT_EQ(Value(std::make_shared<core::ToolResult>(result)), value);
}

TEST(ValueTest, JsonValuesFollowTheWriterConventions) {
  // Keys are inserted as b then a, and a is NaN. The round trip sorts the keys and turns the NaN
  // into null.
  nlohmann::ordered_json ordered = {{"b", 1}, {"a", std::nan("")}};
  nlohmann::json value = Value(ordered);
  EXPECT_EQ(platform::json::Write(value), R"({"a":null,"b":1})");
}

TEST(ValueTest, AValueThatCannotBeWrittenGivesTheErrorMap) {
  // A null part makes the message's ToJson fail, so Value returns the error map with the demangled
  // type name.
  core::Message broken{.role = "user", .parts = {nullptr}};
  nlohmann::json value = Value(broken);
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value.size(), 2u);
  EXPECT_EQ(value["_marshal_error"], "stream event is nil");
  EXPECT_EQ(value["_type"], "kelvar::core::Message");

  core::Message fine{.role = "user", .parts = {std::make_shared<event::TextEvent>("x")}};
  EXPECT_EQ(Value(fine), nlohmann::json::parse(R"({"role":"user","parts":[{"type":"text","data":{"text":"x"}}]})"));
}

}  // namespace
}  // namespace kelvar::tool
