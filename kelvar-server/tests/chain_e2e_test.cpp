// Drives the built kelvar-server through initialize and one turn per case and
// checks the middleware chain as the model sees it: the names of the tools
// offered in the first model request, in order. Which middlewares are present
// and in what order shows there and nowhere else a host can look.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kelvar-server/testing/e2e_support.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers

// The tools of the whole chain, in chain order, without and with the web
// tool (which sits between the HTTP tool and the ones after it).
const std::vector<std::string> kWithoutWebTools = {
    "file_read",    "file_write", "file_edit",    "file_list",     "file_grep",  "shell_exec",
    "http_request", "task_tool",  "memory_write", "memory_search", "memory_get", "multimodel_tool",
};
const std::vector<std::string> kWithWebTools = {
    "file_read",  "file_write", "file_edit", "file_list",    "file_grep",     "shell_exec", "http_request",
    "web_search", "web_fetch",  "task_tool", "memory_write", "memory_search", "memory_get", "multimodel_tool",
};

struct ChainCase {
  std::string name;
  json params;  // members put over the fixture's initialize params
  std::vector<std::string> tools;
};

const ChainCase kCases[] = {
    {"no key", json::object(), kWithoutWebTools},
    {"empty key", {{"webSearchKey", ""}, {"webSearchURL", "http://127.0.0.1:9/"}}, kWithoutWebTools},
    {"key", {{"webSearchKey", "wk"}}, kWithWebTools},
    // Only the key's length decides; its tools then say they are not configured.
    {"key of blanks", {{"webSearchKey", "   "}}, kWithWebTools},
    // An internal agent drops the memory manager, which offers no tools.
    {"internal without key", {{"internal", true}}, kWithoutWebTools},
    {"internal with key", {{"internal", true}, {"webSearchKey", "wk"}}, kWithWebTools},
};

class ChainE2E : public HostTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Launch()); }

  // The names of the tools in the model request `i`.
  std::vector<std::string> OfferedTools(size_t i) const {
    const json body = Parse(model_.request(i).body);
    std::vector<std::string> names;
    for (const json& tool : body["tools"]) names.push_back(tool["function"]["name"]);
    return names;
  }
};

TEST_F(ChainE2E, ToolsOfferedInChainOrder) {
  model_.Respond("POST", kChatPath, ChatTextAnswer("ok"));
  for (const ChainCase& c : kCases) {
    SCOPED_TRACE(c.name);
    json params = InitializeParams();
    params.update(c.params);
    ASSERT_NO_FATAL_FAILURE(Initialize(params));
    size_t request = model_.request_count();
    ASSERT_EQ(OpenAndRun("newSession", "chain-" + std::to_string(request), "hi").status, "completed");
    ASSERT_EQ(model_.request_count(), request + 1);
    EXPECT_EQ(OfferedTools(request), c.tools);
  }
}

}  // namespace
}  // namespace kelvar_server
