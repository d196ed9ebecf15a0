/*
 * Tests of BuildAgent. Each BuildAgentTest gets a fresh temporary workspace: Params() gives the
 * smallest params that build, Built() runs the build and returns the LoopAgent's configuration,
 * and Names() reads the middleware order out of that configuration. The tests cover the order and
 * kind of the mandatory checks, the defaults and the given values that reach the loop agent and
 * model client, relative folders resolved once against the current directory, and the middleware
 * order. The last test calls BuildMiddlewares directly to see its construction errors.
 */
#include "kelvar-server/agent.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fennix/fileprovider/local_file_provider.h"
#include "kelvar-server/middleware_chain.h"
#include "kelvar/agent.h"
#include "platform/testing/program.h"

namespace kelvar_server {
namespace {

using platform::testing::TempDir;

class BuildAgentTest : public ::testing::Test {
 protected:
  // Sets only the two fields BuildAgent refuses when empty, so tests change one field from a
  // params that already builds.
  InitializeParams Params() const { return InitializeParams{.model = "m", .workspace_dir = workspace_.path()}; }

  // The loop agent's configuration; fails the test when the build fails.
  kelvar::LoopAgentConfig Built(const InitializeParams& params, std::shared_ptr<const BuiltAgent>* out = nullptr) {
    auto built = BuildAgent(params);
    EXPECT_TRUE(built.ok()) << built.error().text();
    // An empty config on failure lets the caller's later EXPECTs fail plainly instead of reading a
    // failed result.
    if (!built.ok()) return {};
    if (out != nullptr) *out = *built;
    // The cast yields null when the agent is not a LoopAgent; the EXPECT records that and the
    // caller gets an empty config.
    auto loop = std::dynamic_pointer_cast<const kelvar::LoopAgent>((*built)->agent);
    EXPECT_NE(loop, nullptr);
    return loop ? loop->config() : kelvar::LoopAgentConfig{};
  }

  static std::vector<std::string> Names(const kelvar::LoopAgentConfig& config) {
    std::vector<std::string> names;
    for (const auto& mw : config.middlewares) names.push_back(mw->Name());
    return names;
  }

  TempDir workspace_;
};

// The first two cases show that workspaceDir is checked before model, even when model is set; the
// third fails on model before "/w" is ever made absolute or opened.
TEST_F(BuildAgentTest, MandatoryParamsAreCheckedByLengthInOrder) {
  struct Case {
    InitializeParams params;
    std::string want;
  } cases[] = {
      {{}, "workspaceDir is required"},
      {{.model = "m"}, "workspaceDir is required"},
      {{.workspace_dir = "/w"}, "model is required"},
  };
  for (const Case& c : cases) {
    auto built = BuildAgent(c.params);
    ASSERT_FALSE(built.ok()) << c.want;
    EXPECT_EQ(built.error().text(), c.want);
  }
  // Blanks pass both checks.
  InitializeParams blanks = Params();
  // " " has length one, so it passes the emptiness check and the build succeeds with a blank model
  // name.
  blanks.model = " ";
  EXPECT_TRUE(BuildAgent(blanks).ok());
}

TEST_F(BuildAgentTest, TemplateFromTheParams) {
  std::shared_ptr<const BuiltAgent> built;
  kelvar::LoopAgentConfig cfg = Built(Params(), &built);
  EXPECT_EQ(cfg.id, "kelvar");
  EXPECT_EQ(cfg.name, "Kelvar");
  EXPECT_EQ(cfg.description, "Corvanta agent loop driven over stdio");
  EXPECT_EQ(cfg.kind, "kelvar");
  EXPECT_EQ(cfg.workspace_dir, workspace_.path());
  EXPECT_EQ(cfg.skill_dir, workspace_.path() + "/.kelvar/skills");
  EXPECT_EQ(cfg.system_prompt, kBuiltinSystemPrompt);
  // Params() sets no max_steps, and the build's fallback for fewer than one step gives 100.
  EXPECT_EQ(cfg.max_steps, 100);
  ASSERT_NE(cfg.llm, nullptr);
  EXPECT_EQ(cfg.llm->Config(), (kelvar::model::ModelConfig{.model = "m"}));
  // Without a session root the transcripts live in the workspace.
  EXPECT_EQ(built->session_root_dir, workspace_.path());
  ASSERT_NE(built->session_provider, nullptr);
  // Writable because, with no session root given, the session provider was made over the workspace
  // folder itself.
  EXPECT_TRUE(built->session_provider->CheckWritablePath(workspace_.Join("session/x/current.jsonl")).ok());

  InitializeParams given = Params();
  // Two spaces are not empty, so the name is kept as given rather than replaced by "Kelvar".
  given.agent_name = "  ";
  given.system_prompt = "Be brief.";  // trimmed when the params were decoded
  given.max_steps = 1;
  given.protocol = "responses";
  given.api_key = "k";
  given.base_url = "http://127.0.0.1:1/v1";
  // Absolute, so it is kept as given; the build does not require the folder to exist.
  given.session_root_dir = "/elsewhere";
  cfg = Built(given, &built);
  EXPECT_EQ(cfg.name, "  ");
  EXPECT_EQ(cfg.system_prompt, "Be brief.");
  EXPECT_EQ(cfg.max_steps, 1);
  EXPECT_EQ(cfg.llm->Config(), (kelvar::model::ModelConfig{
                                   .model = "m", .protocol = "responses", .api_key = "k", .base_url = given.base_url}));
  EXPECT_EQ(built->session_root_dir, "/elsewhere");

  // Both values are below 1, so each falls back to 100, and the emptied prompt falls back to the
  // built-in one.
  for (int64_t steps : {0, -3}) {
    given.max_steps = steps;
    given.system_prompt = "";
    cfg = Built(given);
    EXPECT_EQ(cfg.max_steps, 100) << steps;
    EXPECT_EQ(cfg.system_prompt, kBuiltinSystemPrompt);
  }
}

TEST_F(BuildAgentTest, BuiltinSystemPromptIsFourParagraphs) {
  EXPECT_EQ(kBuiltinSystemPrompt,
            "You are Kelvar, a coding assistant running inside Lumora.\n\n"
            "You have tools for reading/writing files, running shell commands, web search, and more. Use them ONLY "
            "when the user's request actually requires them.\n\n"
            "For greetings, small talk, or general questions, just reply conversationally \xE2\x80\x94 do NOT read "
            "files, list directories, or run commands unprompted. Never explore or \"familiarize yourself with\" the "
            "project unless the user explicitly asks you to.\n\n"
            "Be concise and direct.");
}

TEST_F(BuildAgentTest, RelativeFoldersAreMadeAbsoluteAgainstTheCurrentDirectory) {
  TempDir cwd;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  // getcwd is saved first so the test can return to it; an ASSERT failure before the chdir leaves
  // the directory untouched.
  ASSERT_EQ(::chdir(cwd.path().c_str()), 0);
  InitializeParams params{.model = "m", .workspace_dir = "ws/./a", .session_root_dir = "sessions"};
  std::shared_ptr<const BuiltAgent> built;
  kelvar::LoopAgentConfig cfg = Built(params, &built);
  // Restored before the checks, so a failing EXPECT does not leave later tests running in the
  // temporary folder.
  ASSERT_EQ(::chdir(previous), 0);
  // "ws/./a" comes back as ws/a: making the folder absolute also dropped the "." segment.
  EXPECT_EQ(cfg.workspace_dir, cwd.path() + "/ws/a");
  EXPECT_EQ(cfg.skill_dir, cwd.path() + "/ws/a/.kelvar/skills");
  EXPECT_EQ(built->session_root_dir, cwd.path() + "/sessions");
  // The providers were made over the absolute folders: paths resolve there
  // whatever the current directory is now.
  EXPECT_TRUE(built->session_provider->CheckWritablePath(cwd.path() + "/sessions/session/s/current.jsonl").ok());
}

// The server's tool result mask comes first, ahead of the chain.
TEST_F(BuildAgentTest, ChainInItsOrderWithoutTheMemoryManagerForInternalAgents) {
  InitializeParams params = Params();
  EXPECT_EQ(Names(Built(params)), (std::vector<std::string>{"tool_result_mask", "context_manager", "model_fallback",
                                                            "file_tool", "shell_tool", "http_tool", "task_tool",
                                                            "memory_tool", "multimodel_tool", "memory_manager"}));
  // Any non-empty key, even a blank one, adds web_tool between http_tool and task_tool.
  params.web_search_key = " ";
  EXPECT_EQ(Names(Built(params)),
            (std::vector<std::string>{"tool_result_mask", "context_manager", "model_fallback", "file_tool",
                                      "shell_tool", "http_tool", "web_tool", "task_tool", "memory_tool",
                                      "multimodel_tool", "memory_manager"}));
  // Marking the agent internal drops only memory_manager from the end of the chain.
  params.internal = true;
  EXPECT_EQ(Names(Built(params)), (std::vector<std::string>{"tool_result_mask", "context_manager", "model_fallback",
                                                            "file_tool", "shell_tool", "http_tool", "web_tool",
                                                            "task_tool", "memory_tool", "multimodel_tool"}));
}

TEST(MiddlewareChainTest, ConstructorErrorsCarryTheMiddlewaresPrefix) {
  InitializeParams params;
  // With no workspace provider the file tool's construction fails first, so the error names
  // filetool before any later middleware is tried.
  auto no_workspace = BuildMiddlewares({.params = &params});
  ASSERT_FALSE(no_workspace.ok());
  EXPECT_EQ(no_workspace.error().text(), "filetool: filetool: Provider is required");

  TempDir dir;
  auto workspace = std::make_shared<const fennix::fileprovider::LocalFileProvider>(
      fennix::fileprovider::PermissionModel{dir.path(), {dir.path()}, {dir.path()}});
  // Given a workspace provider but no session provider, construction gets past the file tool and
  // fails at memorymanager.
  auto no_sessions = BuildMiddlewares({.workspace_files = workspace, .params = &params});
  ASSERT_FALSE(no_sessions.ok());
  EXPECT_EQ(no_sessions.error().text(), "memorymanager: memorymanager: Provider is required");
}

}  // namespace
}  // namespace kelvar_server
