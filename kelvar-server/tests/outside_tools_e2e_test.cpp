// Drives the built kelvar-server through turns in which the model calls the
// task tool and the media-generation tool. The server gives both no API
// base, so what the host and the model see are their configuration-error
// answers: the task tool refuses every call, the media tool announces each
// valid call and then fails its one submission in the HTTP client. Also
// checks where both tools stand in the list of tools the model is offered.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/testing/fake_http_server.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using platform::testing::FakeStream;

FakeStream ToolCallAnswer(const std::string& id, const std::string& name, const std::string& arguments) {
  return ChatToolCallsAnswer({{id, name, arguments}});
}

// The types of the events between the call's tool_start and its tool_error:
// what the tool itself emitted.
std::vector<std::string> ToolEmitted(const Turn& turn) {
  std::vector<std::string> types = turn.Types();
  auto start = std::find(types.begin(), types.end(), "tool_start");
  auto end = std::find(types.begin(), types.end(), "tool_error");
  if (start == types.end() || end == types.end() || end < start) return {"<no tool_start/tool_error>"};
  return std::vector<std::string>(start + 1, end);
}

class OutsideToolsE2E : public HostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Launch());
    Initialize(InitializeParams());
  }
};

constexpr char kMediaFailure[] =
    "Generation completed: 0 resource(s) from 0 task(s) succeeded.\n1 task(s) failed.\n"
    "Task 1 error: submit HTTP request: POST \"/model/v1/generation\": unsupported protocol scheme \"\"";

TEST_F(OutsideToolsE2E, CallsAnswerWithTheConfigurationErrors) {
  struct Case {
    const char* name;
    std::string tool;
    std::string args;
    std::string error;
    std::vector<json> init;  // the data of the multimodal_creation_init events, but the call id
  };
  const std::vector<Case> cases = {
      {"task, valid",
       "task_tool",
       R"({"type":"coding","prompt":"fix the build"})",
       "task_tool: APIBase is required",
       {}},
      {"task, no members", "task_tool", "{}", "task_tool: APIBase is required", {}},
      {"media, valid",
       "multimodel_tool",
       R"({"model":"kling_v2","params":{"prompt":"a <cat>"}})",
       kMediaFailure,
       {json::parse(R"({"resource_count":1,"model":"kling_v2","user_id":"u1",)"
                    R"("params":{"prompt":"a <cat>"}})")}},
      {"media, wrapped args",
       "multimodel_tool",
       R"({"args":{"model":"m","params":"{}","resource_number":"0"}})",
       kMediaFailure,
       {json::parse(R"({"resource_count":1,"model":"m","user_id":"u1"})")}},
      {"media, too many",
       "multimodel_tool",
       R"({"model":"m","params":{},"resource_number":11})",
       "multimodel_tool: resource_number must be between 1 and 10",
       {}},
      {"media, no params",
       "multimodel_tool",
       R"({"model":"m"})",
       R"(multimodel_tool: missing required argument "params"; the arguments are: model (required), params )"
       R"((required), resource_number)",
       {}},
  };
  size_t model_calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Call ids are unique within a session, as a model's are.
    const std::string id = "c" + std::to_string(model_calls);
    model_.Enqueue("POST", kChatPath, ToolCallAnswer(id, c.tool, c.args));
    model_.Enqueue("POST", kChatPath, ChatTextAnswer("done"));
    Turn turn = OpenAndRun("resumeSession", "s1", c.name);
    model_calls += 2;
    EXPECT_EQ(turn.status, "completed");
    EXPECT_EQ(turn.Data("tool_error"), std::vector<json>{json({{"tool_call_id", id}, {"error", c.error}})});
    std::vector<json> init = c.init;
    for (json& data : init) data["tool_call_id"] = id;
    EXPECT_EQ(turn.Data("multimodal_creation_init"), init);
    std::vector<std::string> emitted;
    if (!c.init.empty()) emitted.push_back("multimodal_creation_init");
    EXPECT_EQ(ToolEmitted(turn), emitted);
    // The model reads the error as the tool's answer.
    ASSERT_EQ(model_.request_count(), model_calls);
    json sent = SentMessages(model_calls - 1);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().value("role", ""), "tool");
    EXPECT_EQ(sent.back(), json({{"content", c.error}, {"role", "tool"}, {"tool_call_id", id}}));
  }
}

TEST_F(OutsideToolsE2E, BothToolsAreOfferedInChainOrderWithTheirSchemas) {
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("hi"));
  ASSERT_EQ(OpenAndRun("newSession", "s1", "hello").status, "completed");
  json tools = Parse(model_.request(0).body)["tools"];
  std::vector<std::string> names;
  for (const json& t : tools) names.push_back(t["function"].value("name", ""));
  // The tools of the middlewares before the task tool come first.
  auto at = std::find(names.begin(), names.end(), "task_tool");
  ASSERT_NE(at, names.end());
  EXPECT_EQ(std::vector<std::string>(at, names.end()),
            (std::vector<std::string>{"task_tool", "memory_write", "memory_search", "memory_get", "multimodel_tool"}));

  json task = tools[at - names.begin()]["function"];
  EXPECT_EQ(task["description"],
            "Submit a complex coding or execution task to an external task runner and wait for the terminal result.");
  EXPECT_EQ(task["parameters"], json::parse(R"({"type":"object","properties":{
      "type":{"type":"string","description":"Task type. Currently only 'coding' is supported.","enum":["coding"]},
      "prompt":{"type":"string","description":"Concrete task instructions for the external runner, including goal, constraints, and expected output."}},
      "required":["type","prompt"]})"));
  json media = tools.back()["function"];
  EXPECT_EQ(media["description"],
            "Generate images, video, audio, or other multimodal content. Requires a valid model identifier and a "
            "model-specific params object. Use top-level resource_number to control how many resources to create "
            "in this call.");
  EXPECT_EQ(media["parameters"]["required"], json({"model", "params"}));
  EXPECT_EQ(media["parameters"]["properties"]["resource_number"],
            json({{"type", "integer"},
                  {"description", "How many resources to generate in this call. Defaults to 1. Max 10."}}));
}

}  // namespace
}  // namespace kelvar_server
