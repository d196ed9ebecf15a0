/*
 * Tests how MakeResult addresses results, and how StaticDefinition passes answers through, reports
 * a missing handler and writes its schema. Call builds a request that holds only a call id and
 * name, with every other MakeRequest argument null or zero.
 */
#include "kelvar/tool/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kelvar/tool/static_definition.h"
#include "platform/json/json.h"

namespace kelvar::tool {
namespace {

tool::Request Call(std::string id, std::string name) {
  core::ToolCall call;
  call.id = std::move(id);
  call.name = std::move(name);
  return tool::MakeRequest(call, nullptr, nullptr, nullptr, 0, nullptr);
}

TEST(MakeResultTest, AddressesTheCall) {
  EXPECT_EQ(MakeResult(nullptr, "t").name, "t");
  tool::Request blank = Call("id-1", "   ");
  // The blank name "   " falls back to "t" while the id is still copied, and "alias " shows that
  // the name is kept untrimmed.
  EXPECT_EQ(MakeResult(&blank, "t").name, "t");
  EXPECT_EQ(MakeResult(&blank, "t").tool_call_id, "id-1");
  tool::Request trailing = Call("id-2", "alias ");
  EXPECT_EQ(MakeResult(&trailing, "t").name, "alias ");
}

TEST(StaticDefinitionTest, PassesThroughOrReportsAMissingHandler) {
  nlohmann::json params = {{"type", "object"}};
  StaticDefinition bare("shell_exec", "Run.", params, nullptr);
  EXPECT_EQ(bare.Parameters(), params);
  tool::Request req = Call("id", "shell_exec");
  auto result = bare.Invoke(platform::cancel::Background(), &req);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->name, "shell_exec");
  // The missing-handler result never reads the request, so its call id stays empty even though req
  // carries "id".
  EXPECT_EQ(result->tool_call_id, "");
  EXPECT_EQ(result->error, "tool invoke func is nil");

  StaticDefinition echo(
      "echo", "", nullptr,
      [](const platform::cancel::Context&, const tool::Request* r) -> platform::Result<core::ToolResult> {
        return MakeResult(r, "echo");
      });
  // MakeResult prefers the call's non-blank name, so echo's result is named shell_exec, not echo.
  EXPECT_EQ(echo.Invoke(platform::cancel::Background(), &req)->name, "shell_exec");
}

TEST(StaticDefinitionTest, WritesItsSchemaAsTheWriterWritesIt) {
  const nlohmann::json params = {{"type", "object"}, {"properties", {{"q", {{"description", "a<b"}}}}}};
  const std::string written = platform::json::Write(params);
  auto shared = std::make_shared<const ParametersSchema>(params);
  StaticDefinition one("a", "", shared, nullptr);
  StaticDefinition two("b", "", shared, nullptr);
  StaticDefinition own("c", "", params, nullptr);
  StaticDefinition none("d", "", nullptr, nullptr);
  struct Case {
    const StaticDefinition* def;
    std::string want;
  } cases[] = {{&one, written}, {&two, written}, {&own, written}, {&none, "null"}};
  for (const Case& c : cases) {
    std::string text;
    c.def->AppendParameters(&text);
    EXPECT_EQ(text, c.want) << c.def->Name();
    EXPECT_EQ(platform::json::Write(c.def->Parameters()), c.want) << c.def->Name();
  }
}

}  // namespace
}  // namespace kelvar::tool
