/*
 * Builds a small command tree shaped like the real one and checks what BuildManifest makes of it
 * and how WriteManifest prints it. Each test builds a fresh Tree, so the flag variables that the
 * tree's flags bind to are never shared between tests. The expectations pin down the whole result:
 * which commands become tools, the fixed metadata and its key order, each tool's schema and exec
 * recipe, and the exact bytes WriteManifest writes.
 */
#include "orvel-cli/plugin_manifest/manifest.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/json/json.h"

namespace orvel::plugin_manifest {
namespace {

using command::Args;
using command::Command;

// Gives a command a run function, so it counts as runnable; the groups (auth, big_data, skill,
// doc) have none.
platform::Status Noop(Command&, const Args&) { return platform::OkStatus(); }

// A tree shaped like the real one: groups, persistent flags, rules.
struct Tree {
  // Targets the flags write into; only their addresses matter here, since nothing is parsed or
  // run.
  bool debug = false, no_browser = false, cdn_only = false, force = false;
  std::string project, listen, config, cloud, out_dir, webhook, md, sql;
  int64_t id = 0;
  std::vector<std::string> attrs;
  // Owns the whole tree; BuildManifest only borrows it through *root.
  std::unique_ptr<Command> root;

  Tree() {
    root = std::make_unique<Command>(Command::Spec{.use = "orvel-cli", .short_help = "Orvel cli 工具"});
    root->PersistentFlags().Bool("debug", &debug, false, "debug");
    auto& auth = root->AddCommand(std::make_unique<Command>(Command::Spec{.use = "auth", .short_help = "认证"}));
    auto& login = auth.AddCommand(
        std::make_unique<Command>(Command::Spec{.use = "login", .short_help = " 发起登录认证 ", .run = Noop}));
    login.Flags().String("listen-host", &listen, "127.0.0.1", "监听");
    login.Flags().Bool("no-browser", &no_browser, false, "不打开浏览器");
    login.Flags().String("config", &config, "", "配置");
    login.Flags().String("cloud", &cloud, "", "云");
    auth.AddCommand(std::make_unique<Command>(Command::Spec{.use = "refresh", .short_help = "刷新", .run = Noop}));
    auto& bd = root->AddCommand(std::make_unique<Command>(Command::Spec{.use = "big_data", .short_help = "大数据"}));
    bd.PersistentFlags().String("project", &project, "", "临时使用指定 project id");
    auto& chart = bd.AddCommand(std::make_unique<Command>(
        Command::Spec{.use = "chart_data", .short_help = "", .long_help = "  按报表 id 下载  ", .run = Noop}));
    chart.Flags().Int64("id", &id, 0, "报表 id");
    chart.Flags().String("output-dir", &out_dir, "/tmp", "下载目录");
    chart.Flags().Bool("cdn_only", &cdn_only, false, "仅返回");
    chart.Flags().StringSlice("attribute_name", &attrs, {}, "属性");
    chart.Flags().String("md", &md, "", "hidden everywhere");
    auto& sql = bd.AddCommand(std::make_unique<Command>(Command::Spec{.use = "custom_sql", .run = Noop}));
    // sql_text_ is declared below the constructor, which is allowed because only its address is
    // taken here.
    sql.Flags().String("sql_content", &sql_text_, "", "SQL 查询语句（必填）");
    bd.AddCommand(std::make_unique<Command>(Command::Spec{.use = "info", .short_help = "缓存", .run = Noop}));
    auto& skill = root->AddCommand(std::make_unique<Command>(Command::Spec{.use = "skill", .short_help = "skill"}));
    skill.AddCommand(std::make_unique<Command>(Command::Spec{.use = "plugin", .short_help = "p", .run = Noop}));
    auto& support =
        root->AddCommand(std::make_unique<Command>(Command::Spec{.use = "support", .short_help = "支持", .run = Noop}));
    support.Flags().String("webhook", &webhook, "", "企业微信机器人 Webhook（必填）");
    root->AddCommand(std::make_unique<Command>(Command::Spec{.use = "version", .short_help = "v", .run = Noop}));
    root->AddCommand(std::make_unique<Command>(Command::Spec{.use = "help [command]", .short_help = "h", .run = Noop}));
    root->AddCommand(std::make_unique<Command>(Command::Spec{.use = "doc", .short_help = "文档"}))
        .AddCommand(std::make_unique<Command>(Command::Spec{.use = "list_tree", .short_help = "树", .run = Noop}));
  }
  std::string sql_text_;
};

// Returns the compact JSON of the tool called `name`, or a marker naming it, so a failed EXPECT_EQ
// shows which tool was absent.
std::string ToolJson(const nlohmann::ordered_json& m, const std::string& name) {
  for (const auto& t : m["mcpTools"]["tools"]) {
    if (t["name"] == name) return platform::json::Write(t);
  }
  return "<missing " + name + ">";
}

TEST(PluginManifestTest, OneToolPerVisibleRunnableCommandSortedByName) {
  Tree tree;
  auto m = BuildManifest(*tree.root);
  std::vector<std::string> names;
  for (const auto& t : m["mcpTools"]["tools"]) names.push_back(t["name"]);
  // Names join the sub-command path with underscores and come out sorted. Runnable commands
  // missing here (auth refresh, big_data info, skill plugin, version, help) are left out of the
  // manifest.
  EXPECT_EQ(names, (std::vector<std::string>{"auth_login", "big_data_chart_data", "big_data_custom_sql",
                                             "doc_list_tree", "support"}));
  std::string head = platform::json::Write(m);
  // A prefix match on the compact form also checks key order, which ordered_json keeps as
  // inserted.
  EXPECT_TRUE(head.starts_with(R"({"id":"orvel","displayName":"Orvel CLI","version":"1.0.0","origin":"builtin",)"
                               R"("panel":{"kind":"none"},"capabilities":["mcp.tools"],"backend":{"kind":"exec",)"
                               R"("command":"orvel-cli","proxy":{"mode":"bypassHosts","hosts":["orvel-aws.example"]}},)"
                               R"("mcpTools":{"mode":"static","namespace":"orvel","category":"orvel","tools":[)"))
      << head;
  EXPECT_TRUE(head.ends_with(R"(]},"config":{"kind":"none"}})")) << head;
}

TEST(PluginManifestTest, ToolsCarrySchemasExecRecipesAndRules) {
  Tree tree;
  auto m = BuildManifest(*tree.root);
  // The description is trimmed, and only `cloud` is left as an input. listen-host and config are
  // hidden, no-browser is forced through "append", the root's persistent `debug` does not appear,
  // and the tool runs in the background.
  EXPECT_EQ(ToolJson(m, "auth_login"),
            R"({"name":"auth_login","description":"发起登录认证","inputSchema":{"type":"object","properties":)"
            R"({"cloud":{"type":"string","description":"云"}}},"exec":{"subcommand":["auth","login"],)"
            R"("append":["--no-browser"],"background":true,"fields":[{"arg":"cloud"}]}})");
  // With an empty short help, the trimmed long help becomes the description. Properties are sorted
  // and include big_data's persistent `project`, while `md` is hidden. The input `output_dir` maps
  // back to `--output-dir`, a bool field is marked "bool", and `id` is required.
  EXPECT_EQ(ToolJson(m, "big_data_chart_data"),
            R"({"name":"big_data_chart_data","description":"按报表 id 下载","inputSchema":{"type":"object",)"
            R"("properties":{"attribute_name":{"type":"array","description":"属性","items":{"type":"string"}},)"
            R"("cdn_only":{"type":"boolean","description":"仅返回"},"id":{"type":"integer","description":"报表 id"},)"
            R"("output_dir":{"type":"string","description":"下载目录"},)"
            R"("project":{"type":"string","description":"临时使用指定 project id"}},"required":["id"]},)"
            R"("exec":{"subcommand":["big_data","chart_data"],"fields":[{"arg":"attribute_name"},)"
            R"({"arg":"cdn_only","bool":true},{"arg":"id"},{"arg":"output_dir","flag":"--output-dir"},)"
            R"({"arg":"project"}]}})");
  // A command without flags gets a bare object schema and an exec recipe with no "fields" key.
  EXPECT_EQ(ToolJson(m, "doc_list_tree"),
            R"({"name":"doc_list_tree","description":"树","inputSchema":{"type":"object"},)"
            R"("exec":{"subcommand":["doc","list_tree"]}})");
  // Substring checks, because only the required list of these tools matters here.
  EXPECT_NE(ToolJson(m, "big_data_custom_sql").find(R"("required":["sql_content"])"), std::string::npos);
  EXPECT_NE(ToolJson(m, "support").find(R"("required":["webhook"])"), std::string::npos);
}

TEST(PluginManifestTest, WritesIndentedOrCompactWithOneLineFeed) {
  Tree tree;
  auto m = BuildManifest(*tree.root);
  std::ostringstream pretty, compact, again;
  ASSERT_TRUE(WriteManifest(pretty, m, false).ok());
  ASSERT_TRUE(WriteManifest(compact, m, true).ok());
  // A second, separate build must print byte-for-byte the same, so the output does not depend on
  // anything but the tree.
  ASSERT_TRUE(WriteManifest(again, BuildManifest(*tree.root), false).ok());
  EXPECT_EQ(pretty.str(), again.str());
  EXPECT_TRUE(pretty.str().starts_with("{\n  \"id\": \"orvel\",\n"));
  EXPECT_EQ(compact.str(), platform::json::Write(m) + "\n");
  // Compact output has exactly one line feed, the final one.
  EXPECT_EQ(compact.str().find('\n'), compact.str().size() - 1);
}

}  // namespace
}  // namespace orvel::plugin_manifest
