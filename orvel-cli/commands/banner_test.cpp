#include "orvel-cli/commands/banner.h"

#include <sstream>

#include <gtest/gtest.h>

#include "orvel-cli/commands/root.h"
#include "platform/testing/program.h"

namespace orvel::commands {
namespace {

using command::Command;
using platform::testing::TempDir;

TEST(BannerTest, Cases) {
  TempDir dir;
  // Merchant 4 with projects 34 (current) and 35; the data commands' client
  // loaders pick the same project for each --project (cli_context).
  const std::string shop =
      R"({"current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"},
          "clouds":{"aws":{"envs":{"e2e":{"url":"http://127.0.0.1:8080/x","merchants":{"4":{"name":"Shop",
          "current_project":"34","projects":{"34":{"name":"Game 34"},"35":{"name":"Game 35"}}}}}}}}})";
  const std::string shop_head = "Cloud:    aws\nEnv:      e2e (127.0.0.1:8080)\nMerchant: Shop (4)\n";
  const std::string unnamed =
      R"({"current":{"env":"e2e"},"clouds":{"aws":{"envs":{"e2e":{"current_merchant":"9",
          "merchants":{"9":{"current_project":"7","projects":{"7":{},"8":{}}}}}}}}})";
  const std::string uncached_merchant =
      R"({"current":{"env":"e2e","merchant":"9","project":"7"},"clouds":{"aws":{"envs":{"e2e":{}}}}})";
  struct Case {
    const char* name;
    std::string file;     // "": no config.json
    const char* project;  // the command's --project
    std::string want;
  };
  const Case cases[] = {
      {"defaults", "", "",
       "Cloud:    aws\nEnv:      prod (console.orvel-aws.example)\nMerchant: (未选择)\nProject:  (未选择)\n"},
      {"named selection", shop, "", shop_head + "Project:  Game 34 (34)\n"},
      {"credentials in the URL",
       R"({"current":{"env":"dev"},"clouds":{"aws":{"envs":{"dev":{"url":"https://user:PASSWORD@h.example/x"}}}}})", "",
       "Cloud:    aws\nEnv:      dev (h.example)\nMerchant: (未选择)\nProject:  (未选择)\n"},
      {"ids without names", unnamed, "", "Cloud:    aws\nEnv:      e2e\nMerchant: 9\nProject:  7\n"},
      {"--project by id", shop, "35", shop_head + "Project:  Game 35 (35)\n"},
      {"--project by name", shop, "Game 35", shop_head + "Project:  Game 35 (35)\n"},
      {"--project by name in another case", shop, " game 35 ", shop_head + "Project:  Game 35 (35)\n"},
      {"--project by part of a name", shop, "me 35", shop_head + "Project:  Game 35 (35)\n"},
      {"--project naming the current one", shop, "34", shop_head + "Project:  Game 34 (34)\n"},
      {"blank --project", shop, "  ", shop_head + "Project:  Game 34 (34)\n"},
      {"--project without a name", unnamed, "8", "Cloud:    aws\nEnv:      e2e\nMerchant: 9\nProject:  8\n"},
      // The command fails with the resolution's error: no project is named.
      {"--project of no cached id", shop, "99", shop_head + "Project:  (未选择)\n"},
      {"--project of no cached name", shop, "Game 99", shop_head + "Project:  (未选择)\n"},
      {"--project of two names", shop, "game", shop_head + "Project:  (未选择)\n"},
      {"--project of an uncached merchant", uncached_merchant, "7",
       "Cloud:    aws\nEnv:      e2e\nMerchant: 9\nProject:  (未选择)\n"},
      {"uncached merchant", uncached_merchant, "", "Cloud:    aws\nEnv:      e2e\nMerchant: 9\nProject:  7\n"},
      {"--project without a merchant", "", "35",
       "Cloud:    aws\nEnv:      prod (console.orvel-aws.example)\nMerchant: (未选择)\nProject:  (未选择)\n"},
  };
  for (const Case& c : cases) {
    std::string path = c.file.empty() ? dir.Join("none.json") : dir.WriteFile(std::string(c.name) + ".json", c.file);
    std::ostringstream out;
    ASSERT_TRUE(PrintCurrentContext(out, path, c.project).ok()) << c.name;
    EXPECT_EQ(out.str(), c.want) << c.name;
  }
  std::ostringstream out;
  auto broken = PrintCurrentContext(out, dir.WriteFile("broken.json", "{"), "35");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().text().rfind("解析配置失败: ", 0), 0u);
  EXPECT_EQ(out.str(), "");
}

TEST(BannerTest, OnlyDataCommandsShowIt) {
  auto root = MakeRootCommand();
  Command& data = root->AddCommand(std::make_unique<Command>(Command::Spec{.use = "big_data"}));
  Command& leaf = data.AddCommand(std::make_unique<Command>(Command::Spec{.use = "info"}));
  EXPECT_FALSE(ShouldSkipContextPrint(leaf));
  EXPECT_TRUE(ShouldSkipContextPrint(*root->FindChild("version")));
  EXPECT_TRUE(ShouldSkipContextPrint(*root->FindChild("help")));
  EXPECT_TRUE(ShouldSkipContextPrint(*root->FindChild("auth")->FindChild("list_merchant")));
}

}  // namespace
}  // namespace orvel::commands
