// -----------------------------------------------------------------------------
// File: shell_tool_fixture.h
// -----------------------------------------------------------------------------
//
// A shell tool over a fresh workspace for unit tests: call it with JSON
// arguments as the model would and look at the answer; wait for files that
// commands write.
//
// Example:
//
//   class MyTest : public ShellToolTest {};
//   TEST_F(MyTest, Echo) {
//     core::ToolResult r = Call(json{{"action", "run"}, {"command", "echo hi"}});
//     EXPECT_EQ(r.result, "hi\n");
//   }
//
// For tests only.

#ifndef KELVAR_TESTING_SHELL_TOOL_FIXTURE_H_
#define KELVAR_TESTING_SHELL_TOOL_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "kelvar/middleware/shell_tool/middleware.h"
#include "kelvar/testing/await_file.h"
#include "platform/cancel/context.h"
#include "platform/fs/path.h"
#include "platform/testing/program.h"

namespace kelvar::middleware::shell_tool::testing {

// Only a failing test ever waits this long.
inline constexpr std::chrono::seconds kGuard(20);

class ShellToolTest : public ::testing::Test {
 protected:
  void SetUp() override { tool_ = Make(Config{}); }

  std::shared_ptr<Middleware> Make(const Config& cfg) {
    auto made = Middleware::Create(cfg);
    EXPECT_TRUE(made.ok()) << made.error().text();
    return made.ok() ? *made : nullptr;
  }

  // One call with `args_json`, as call "c1" of the tool.
  core::ToolResult CallText(const std::string& args_json,
                            const platform::cancel::Context& ctx = platform::cancel::Background(),
                            const Middleware* tool = nullptr,
                            const platform::cancel::Context& scope = platform::cancel::Background()) {
    tool::Request request;
    request.call = core::ToolCall{.id = "c1", .name = "shell_exec", .args_json = args_json};
    return (tool ? tool : tool_.get())->Invoke(ctx, workspace_.path(), &request, scope);
  }

  core::ToolResult Call(const nlohmann::json& args,
                        const platform::cancel::Context& ctx = platform::cancel::Background()) {
    return CallText(args.dump(), ctx);
  }

  // The workspace with its links resolved: where commands run.
  std::string RealWorkspace() const { return *platform::fs::EvalSymlinks(workspace_.path()); }

  // The text of workspace file `name` once it exists and is not empty; ""
  // when it does not appear within kGuard (await_file.h).
  std::string AwaitFile(const std::string& name) const { return kelvar::testing::AwaitFile(workspace_, name, kGuard); }

  platform::testing::TempDir workspace_;
  std::shared_ptr<Middleware> tool_;
};

}  // namespace kelvar::middleware::shell_tool::testing

#endif  // KELVAR_TESTING_SHELL_TOOL_FIXTURE_H_
