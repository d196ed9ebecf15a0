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
  struct Case {
    const char* name;
    const char* file;  // nullptr: no config.json
    const char* want;
  };
  const Case cases[] = {
      {"defaults", nullptr,
       "Cloud:    aws\nEnv:      prod (console.orvel-aws.example)\nMerchant: (未选择)\nProject:  (未选择)\n"},
      {"named selection",
       R"({"current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"},
           "clouds":{"aws":{"envs":{"e2e":{"url":"http://127.0.0.1:8080/x","merchants":{"4":{"name":"Shop",
           "projects":{"34":{"name":"Game"}}}}}}}}})",
       "Cloud:    aws\nEnv:      e2e (127.0.0.1:8080)\nMerchant: Shop (4)\nProject:  Game (34)\n"},
      {"credentials in the URL",
       R"({"current":{"env":"dev"},"clouds":{"aws":{"envs":{"dev":{"url":"https://user:PASSWORD@h.example/x"}}}}})",
       "Cloud:    aws\nEnv:      dev (h.example)\nMerchant: (未选择)\nProject:  (未选择)\n"},
      {"ids without names",
       R"({"current":{"env":"e2e"},"clouds":{"aws":{"envs":{"e2e":{"current_merchant":"9",
           "merchants":{"9":{"current_project":"7"}}}}}}})",
       "Cloud:    aws\nEnv:      e2e\nMerchant: 9\nProject:  7\n"},
  };
  for (const Case& c : cases) {
    std::string path = c.file == nullptr ? dir.Join("none.json") : dir.WriteFile(std::string(c.name) + ".json", c.file);
    std::ostringstream out;
    ASSERT_TRUE(PrintCurrentContext(out, path).ok()) << c.name;
    EXPECT_EQ(out.str(), c.want) << c.name;
  }
  std::ostringstream out;
  auto broken = PrintCurrentContext(out, dir.WriteFile("broken.json", "{"));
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
