// -----------------------------------------------------------------------------
// File: tool_fixture.h
// -----------------------------------------------------------------------------
//
// Test fixture for middlewares that offer tools over the agent workspace: a
// fresh workspace folder served by a local file provider that may read and
// write all of it, a run in that workspace with its own run store, and the
// step's registry. Call() answers one tool call as the run loop would.
//
// Example:
//
//   class MyToolTest : public kelvar::testing::WorkspaceToolTest {};
//   TEST_F(MyToolTest, Reads) {
//     auto mw = Middleware::Create({.provider = files_});
//     ASSERT_TRUE(Configure(**mw).ok());
//     EXPECT_EQ(Call("file_read", R"({"path":"a.txt"})").result, "...");
//   }
//
// For tests only.

#ifndef KELVAR_TESTING_TOOL_FIXTURE_H_
#define KELVAR_TESTING_TOOL_FIXTURE_H_

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "fennix/fileprovider/local_file_provider.h"
#include "kelvar/core/local_store.h"
#include "kelvar/runtime/contexts.h"
#include "kelvar/runtime/middleware.h"
#include "kelvar/tool/registry.h"
#include "platform/cancel/context.h"
#include "platform/testing/program.h"

namespace kelvar::testing {

class WorkspaceToolTest : public ::testing::Test {
 protected:
  WorkspaceToolTest()
      : files_(std::make_shared<fennix::fileprovider::LocalFileProvider>(
            fennix::fileprovider::PermissionModel{dir_.path(), {dir_.path()}, {dir_.path()}})) {
    run_.workspace_dir = dir_.path() + "/";
    run_.local = std::make_shared<core::MapLocalStore>();
    step_.run_context = &run_;
  }

  // A fresh registry filled by `configurer` for this step.
  platform::Status Configure(runtime::ToolConfigurer& configurer) {
    registry_ = tool::MakeRegistry();
    return configurer.ConfigureTools(platform::cancel::Background(), step_, *registry_);
  }

  // The answer of the registered tool `name` to a call "call-1" with
  // `args_json`, carrying the run's store; a missing tool or a failed Invoke
  // fails the test.
  core::ToolResult Call(std::string_view name, std::string_view args_json) {
    tool::DefinitionPtr def = registry_ ? registry_->Lookup(name) : nullptr;
    if (def == nullptr) {
      ADD_FAILURE() << "no tool " << name;
      return {};
    }
    tool::Request request(
        core::ToolCall{.id = "call-1", .name = std::string(name), .args_json = std::string(args_json)}, nullptr,
        nullptr, run_.local, 1, nullptr);
    auto result = def->Invoke(platform::cancel::Background(), &request);
    if (!result.ok()) {
      ADD_FAILURE() << result.error().text();
      return {};
    }
    EXPECT_EQ(result->tool_call_id, "call-1");
    return *result;
  }

  platform::testing::TempDir dir_;
  std::shared_ptr<fennix::fileprovider::LocalFileProvider> files_;
  runtime::RunContext run_;
  runtime::StepContext step_;
  std::unique_ptr<tool::MemoryRegistry> registry_;
};

}  // namespace kelvar::testing

#endif  // KELVAR_TESTING_TOOL_FIXTURE_H_
