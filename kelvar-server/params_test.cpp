#include "kelvar-server/params.h"

#include <gtest/gtest.h>

namespace kelvar_server {
namespace {

TEST(DecodeParamsTest, InitializeTrimsTheHostsTextsOnce) {
  InitializeParams p;
  ASSERT_TRUE(DecodeParams(R"({"systemPrompt":"\n Be brief. \t","workspaceDir":" /w ","sessionRootDir":"\u00a0/s",)"
                           R"("userId":" u1 ","agentName":"  ","model":" m ","webSearchKey":" ","apiKey":" k "})",
                           &p)
                  .ok());
  EXPECT_EQ(p.system_prompt, "Be brief.");
  EXPECT_EQ(p.workspace_dir, "/w");
  EXPECT_EQ(p.session_root_dir, "/s");
  EXPECT_EQ(p.user_id, "u1");
  // Kept as given: their blank forms mean something of their own.
  EXPECT_EQ(p.agent_name, "  ");
  EXPECT_EQ(p.model, " m ");
  EXPECT_EQ(p.web_search_key, " ");
  EXPECT_EQ(p.api_key, " k ");

  InitializeParams blank;
  ASSERT_TRUE(DecodeParams(R"({"systemPrompt":" \t ","workspaceDir":"  "})", &blank).ok());
  EXPECT_EQ(blank.system_prompt, "");
  EXPECT_EQ(blank.workspace_dir, "");  // then refused: "workspaceDir is required"
}

}  // namespace
}  // namespace kelvar_server
