// End-to-end tests of the commands that work on the local machine: skill
// installation and the plugin manifest, PATH installation, the bundle's
// wrapper script, and support requests against a fake webhook on 127.0.0.1.
// Every run gets a temporary HOME and working directory.

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace {

using platform::testing::BuiltProgram;
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::ModeOf;
using platform::testing::ProgramOptions;
using platform::testing::ProgramResult;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::TempDir;
using platform::testing::WriteScript;

// True when `part` occurs anywhere in `text`; an empty `part` always matches, since find("")
// returns 0.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// gtest builds a new fixture object for each test, so every test starts with its own fresh HOME
// and working directory.
class LocalCommandsTest : public ::testing::Test {
 protected:
  // Each run gets HOME and the working directory set to this test's temporary folders; `env`
  // carries only the variables one test needs, such as SHELL.
  ProgramResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    ProgramOptions opts;
    opts.home = home_.path();
    opts.cwd = cwd_.path();
    opts.env = std::move(env);
    return RunProgram(BuiltProgram("orvel-cli"), args, opts);
  }

  TempDir home_, cwd_;
};

// Checks the root help for the three local groups, their help text and their order.
TEST_F(LocalCommandsTest, RootHelpListsTheLocalGroups) {
  ProgramResult r = Run({"--help"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  // Names are padded to the longest group name, which grows as groups land.
  for (const auto& [name, help] :
       std::vector<std::pair<std::string, std::string>>{{"path", "安装或卸载 orvel-cli 到 PATH"},
                                                        {"skill", "安装或管理 orvel-cli skill"},
                                                        {"support", "通过企业微信请求人工支持"}}) {
    // Looking for a newline, two spaces, the name and then a space matches only a group's own
    // line, not the name inside some other text.
    size_t at = r.stdout_text.find("\n  " + name + " ");
    ASSERT_NE(at, std::string::npos) << name << r.stdout_text;
    // Cuts out that one line, without its newlines. For example, a match at index 100 starts the
    // line at 101 and ends it just before the next '\n'.
    std::string line = r.stdout_text.substr(at + 1, r.stdout_text.find('\n', at + 1) - at - 1);
    // Only the end of the line is checked, so the column padding between name and help may change
    // freely.
    EXPECT_TRUE(line.ends_with(" " + help)) << line;
  }
  // If "  auth " were missing, find would return npos, the largest value, and this check would
  // fail.
  EXPECT_LT(r.stdout_text.find("  auth "), r.stdout_text.find("  path "));
  EXPECT_LT(r.stdout_text.find("  path "), r.stdout_text.find("  skill "));
}

TEST_F(LocalCommandsTest, SkillInstallListUninstallInProjectAndHome) {
  // With no --ai and no --global, the output shows a codex install in the working directory and
  // nothing else.
  ProgramResult local = Run({"skill", "install"});
  ASSERT_EQ(local.exit_code, 0) << local.stderr_text;
  const std::string codex = cwd_.Join(".codex/skills/orvel-cli");
  // The header shows the full project path, and the "+" line pads the tool name to a fixed column
  // before the install folder.
  EXPECT_EQ(local.stdout_text, "Installed orvel-cli skill (" + cwd_.path() + "):\n  + codex         " + codex +
                                   "\n\nRestart your AI coding assistant before using the skill.\n");
  EXPECT_TRUE(Contains(ReadFile(codex + "/SKILL.md"), "short-description"));
  // The bundled wrapper script must stay executable; its use is tested in
  // WrapperScriptRunsThePathCopyAndRefusesPlainHttpDownloads.
  EXPECT_EQ(ModeOf(codex + "/scripts/orvel-cli.sh"), 0755u);

  // --global writes under HOME, and the header then shows "~" in place of the path.
  ProgramResult global = Run({"skill", "install", "--ai", "all", "--global"});
  ASSERT_EQ(global.exit_code, 0) << global.stderr_text;
  EXPECT_TRUE(global.stdout_text.starts_with("Installed orvel-cli skill (~):\n"));
  // Tools get different file layouts: GitHub gets PROMPT.md with a "name:" front-matter line,
  // while Cursor's SKILL.md lacks the short-description that codex's carries.
  EXPECT_TRUE(Contains(home_.ReadFile(".github/prompts/orvel-cli/PROMPT.md"), "name: orvel-cli\n"));
  EXPECT_FALSE(Contains(home_.ReadFile(".cursor/skills/orvel-cli/SKILL.md"), "short-description"));

  // `list` reports the project section first, then the home section after a blank line.
  ProgramResult list = Run({"skill", "list"});
  ASSERT_EQ(list.exit_code, 0);
  EXPECT_TRUE(Contains(list.stdout_text, "  codex         installed     " + codex + "\n"));
  // Unlike install's "~", the status header for the home section prints HOME in full.
  EXPECT_TRUE(Contains(list.stdout_text, "\n\norvel-cli skill status (" + home_.path() + "):\n"));
  EXPECT_TRUE(Contains(list.stdout_text, "  augment       installed     "));

  // `remove` is accepted here as well; each removed install is printed as a "-" line with its
  // folder.
  ProgramResult removed = Run({"skill", "remove", "--ai", "all", "--global"});
  ASSERT_EQ(removed.exit_code, 0);
  EXPECT_TRUE(Contains(removed.stdout_text, "  - kiro          " + home_.Join(".kiro/steering/orvel-cli") + "\n"));
  // access returning non-zero means the Claude skill folder no longer exists.
  EXPECT_NE(::access(home_.Join(".claude/skills/orvel-cli").c_str(), F_OK), 0);

  // Tool names are matched case-sensitively, so "Codex" is rejected.
  ProgramResult bad = Run({"skill", "install", "--ai", "Codex"});
  EXPECT_EQ(bad.exit_code, 1);
  // The error is followed by the subcommand's usage on stderr, and stdout stays empty.
  EXPECT_TRUE(bad.stderr_text.starts_with("Error: unsupported ai type \"Codex\"\nUsage:\n  orvel-cli skill install"))
      << bad.stderr_text;
  EXPECT_EQ(bad.stdout_text, "");
}

// The update_skill commands write into one tool's install and refuse "all":
// their help lists the tools alone, each of which `skill install` takes.
TEST_F(LocalCommandsTest, UpdateSkillHelpListsOnlyTheToolsItAccepts) {
  // Both groups that have update_skill must show the same tool list.
  for (const char* group : {"big_data", "game_operation"}) {
    ProgramResult help = Run({group, "update_skill", "--help"});
    ASSERT_EQ(help.exit_code, 0) << help.stderr_text;
    // The list sits between a full-width "（必填：" and a full-width "）" on the --ai help line.
    const std::string open = "--ai string   AI assistant type（必填：";
    const size_t from = help.stdout_text.find(open);
    ASSERT_NE(from, std::string::npos) << help.stdout_text;
    const size_t start = from + open.size();
    // Appending ", " ends the last name with a separator too, so a single loop splits every name.
    // For example, "codex, cursor" becomes "codex, cursor, " and then {"codex", "cursor"}.
    std::string names = help.stdout_text.substr(start, help.stdout_text.find("）", start) - start) + ", ";
    std::vector<std::string> tools;
    for (size_t at = 0, comma; (comma = names.find(", ", at)) != std::string::npos; at = comma + 2) {
      tools.push_back(names.substr(at, comma - at));
    }
    // Eighteen tools are listed, and "all" is not among them.
    EXPECT_EQ(tools.size(), 18u) << names;
    for (const std::string& tool : tools) {
      EXPECT_NE(tool, "all") << group;
      // Each name must also be accepted by `skill install`, which installs it into the working
      // directory.
      EXPECT_EQ(Run({"skill", "install", "--ai", tool}).exit_code, 0) << tool;
    }
    // `update_skill` refuses "all" with exit code 1 and a message naming the rule.
    ProgramResult all = Run({group, "update_skill", "--ai", "all"});
    EXPECT_EQ(all.exit_code, 1);
    EXPECT_NE(all.stderr_text.find("--ai 不支持 all，请指定具体 AI assistant"), std::string::npos) << all.stderr_text;
  }
}

// Checks the plugin manifest's output format, which commands become tools, and the exec and schema
// details of two of them.
TEST_F(LocalCommandsTest, PluginManifestDescribesTheCommandTree) {
  ProgramResult a = Run({"skill", "plugin"});
  // A second run must print the same bytes, so the output is deterministic.
  ProgramResult b = Run({"skill", "plugin"});
  ProgramResult compact = Run({"skill", "plugin", "--compact"});
  ASSERT_EQ(a.exit_code, 0) << a.stderr_text;
  EXPECT_EQ(a.stdout_text, b.stdout_text);
  // ordered_json compares keys in order, so --compact changes only whitespace, not key order or
  // content.
  EXPECT_EQ(nlohmann::ordered_json::parse(compact.stdout_text), nlohmann::ordered_json::parse(a.stdout_text));
  // Compact output is a single line: its only newline is the one at the end.
  EXPECT_EQ(compact.stdout_text.find('\n'), compact.stdout_text.size() - 1);
  // Pretty output uses a two-space indent, with "id" and then "displayName" first.
  EXPECT_TRUE(a.stdout_text.starts_with("{\n  \"id\": \"orvel\",\n  \"displayName\": \"Orvel CLI\",\n"));
  // Parsed without order for lookups by key; a duplicate tool name in the map would keep only the
  // last entry.
  auto manifest = nlohmann::json::parse(a.stdout_text);
  std::map<std::string, nlohmann::json> tools;
  for (const auto& t : manifest["mcpTools"]["tools"]) tools[t["name"]] = t;
  // Every command of the whole tree that may be a tool, in the manifest's order.
  std::vector<std::string> names;
  for (const auto& t : manifest["mcpTools"]["tools"]) names.push_back(t["name"]);
  // The expected list is in ascending order and covers the auth, big_data, doc and game_operation
  // commands plus support.
  EXPECT_EQ(names, (std::vector<std::string>{"auth_list_merchant",
                                             "auth_list_platform",
                                             "auth_list_project",
                                             "auth_login",
                                             "auth_logout",
                                             "auth_status",
                                             "auth_switch",
                                             "big_data_chart_data",
                                             "big_data_custom_sql",
                                             "big_data_dashboard_data",
                                             "big_data_dev_plan_event",
                                             "big_data_metadata",
                                             "big_data_report_stat",
                                             "big_data_report_storage_issue",
                                             "big_data_report_storage_issue_detail",
                                             "big_data_track_scheme",
                                             "big_data_update_skill",
                                             "big_data_user_list",
                                             "big_data_user_prop_list",
                                             "doc_info",
                                             "doc_list_tree",
                                             "doc_search",
                                             "doc_tree_search",
                                             "game_operation_api_list",
                                             "game_operation_call_func",
                                             "game_operation_update_skill",
                                             "support"}));
  // Help, version and the local skill, path and install commands never appear as tools, and
  // neither do some remote commands.
  for (const char* hidden : {"help", "version", "skill_plugin", "skill_install", "path_install", "auth_refresh",
                             "big_data_update", "big_data_info"}) {
    EXPECT_EQ(tools.count(hidden), 0u) << hidden;
  }
  ASSERT_EQ(tools.count("auth_login"), 1u);
  // As a tool, login always gets --no-browser appended and runs in the background, and listen_host
  // is kept out of its inputs.
  EXPECT_EQ(tools["auth_login"]["exec"]["append"], nlohmann::json::array({"--no-browser"}));
  EXPECT_EQ(tools["auth_login"]["exec"]["background"], true);
  EXPECT_FALSE(tools["auth_login"]["inputSchema"]["properties"].contains("listen_host"));
  ASSERT_EQ(tools.count("support"), 1u);
  // Support needs a webhook, takes mention_id as an array of strings, and maps its first exec
  // field to the content argument.
  EXPECT_EQ(tools["support"]["inputSchema"]["required"], nlohmann::json::array({"webhook"}));
  EXPECT_EQ(tools["support"]["inputSchema"]["properties"]["mention_id"]["items"]["type"], "string");
  EXPECT_EQ(tools["support"]["exec"]["fields"][0], nlohmann::json({{"arg", "content"}}));
}

TEST_F(LocalCommandsTest, PathInstallAndUninstallAgainstTemporaryFolders) {
  TempDir bin;
  const std::string target = bin.Join("orvel-cli");
  // SHELL is set to zsh, while --no-modify-path leaves every rc file alone and prints the export
  // line instead.
  ProgramResult installed =
      Run({"path", "install", "--bin-dir", bin.path(), "--no-modify-path"}, {{"SHELL", "/bin/zsh"}});
  ASSERT_EQ(installed.exit_code, 0) << installed.stderr_text;
  EXPECT_EQ(installed.stdout_text, "installed: " + target + "\npath: " + bin.path() +
                                       " was not modified; run:\n  export PATH=\"" + bin.path() + ":$PATH\"\n");
  EXPECT_EQ(ModeOf(target), 0755u);
  // The installed file is a byte-for-byte copy of the built program.
  EXPECT_EQ(ReadFile(target), ReadFile(BuiltProgram("orvel-cli")));

  // The installed copy installing itself is a no-op that still reports,
  // and says whether the folder is on the PATH it runs with.
  ProgramOptions self;
  // No working directory is set here: only HOME, SHELL and PATH matter for this run.
  self.home = home_.path();
  self.env["SHELL"] = "/bin/bash";
  self.env["PATH"] = "/usr/bin:/bin";
  // The copy runs from `target`, so installing to that same path copies nothing.
  ProgramResult again = RunProgram(target, {"path", "install", "--bin-dir", bin.path()}, self);
  ASSERT_EQ(again.exit_code, 0) << again.stderr_text;
  // Without --no-modify-path, this run still reports that the folder was not modified, and adds
  // that PATH lacks it.
  EXPECT_EQ(again.stdout_text, "installed: " + target + "\npath: " + bin.path() +
                                   " was not modified and is not in PATH; run:\n  export PATH=\"" + bin.path() +
                                   ":$PATH\"\n");
  // The folder is written with a trailing slash in PATH and still counts as present.
  self.env["PATH"] = "/usr/bin:" + bin.path() + "/:/bin";
  ProgramResult on_path = RunProgram(target, {"path", "install", "--bin-dir", bin.path()}, self);
  ASSERT_EQ(on_path.exit_code, 0) << on_path.stderr_text;
  EXPECT_EQ(on_path.stdout_text, "installed: " + target + "\npath: " + bin.path() +
                                     " was not modified; install directory is already in PATH\n");

  // A complete block between the markers is cut out, and the lines around it stay.
  home_.WriteFile(".zshrc", "a\n# >>> orvel-cli PATH >>>\nexport PATH=x\n# <<< orvel-cli PATH <<<\nb\n");
  // A start marker with no end marker leaves the whole file untouched.
  home_.WriteFile(".bashrc", "keep\n# >>> orvel-cli PATH >>>\nmine\n");
  ProgramResult removed = Run({"path", "uninstall", "--bin-dir", bin.path()});
  ASSERT_EQ(removed.exit_code, 0) << removed.stderr_text;
  // Uninstall reports the binary first, then one line for each rc file it looked at.
  EXPECT_EQ(removed.stdout_text, "binary: removed " + target + "\npath: removed orvel-cli block from " +
                                     home_.Join(".zshrc") + "\npath: " + home_.Join(".bashrc") +
                                     " has an orvel-cli block start without its end marker; left unchanged\n");
  EXPECT_EQ(home_.ReadFile(".zshrc"), "a\nb\n");
  EXPECT_EQ(home_.ReadFile(".bashrc"), "keep\n# >>> orvel-cli PATH >>>\nmine\n");

  // Once .bashrc is gone, neither rc file has any block left.
  ASSERT_EQ(::unlink(home_.Join(".bashrc").c_str()), 0);
  // `remove` works as uninstall does; the exit code is not checked here, only what it reports.
  ProgramResult nothing = Run({"path", "remove", "--bin-dir", bin.path()});
  EXPECT_EQ(nothing.stdout_text, "binary: not found " + target + "\npath: no orvel-cli PATH block found\n");

  WriteScript(bin.path(), "orvel-cli", "echo foreign\n");
  // A file at the target that is not an orvel-cli binary blocks the install unless --force is
  // given.
  ProgramResult refused = Run({"path", "install", "--bin-dir", bin.path()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(refused.stderr_text.starts_with("Error: " + target +
                                              " exists and is not a orvel-cli binary; pass --force to overwrite\n"));
  // The foreign script stays as written, including the "#!/bin/sh" line that WriteScript added.
  EXPECT_EQ(ReadFile(target), "#!/bin/sh\necho foreign\n");
}

TEST_F(LocalCommandsTest, WrapperScriptRunsThePathCopyAndRefusesPlainHttpDownloads) {
  ASSERT_EQ(Run({"skill", "install"}).exit_code, 0);
  const std::string script = cwd_.Join(".codex/skills/orvel-cli/scripts/orvel-cli.sh");
  TempDir fake_bin, empty_bin;
  WriteScript(fake_bin.path(), "orvel-cli", "echo \"ran with $*\"\n");
  ProgramOptions opts;
  opts.home = home_.path();
  opts.env = {{"PATH", fake_bin.path() + ":/usr/bin:/bin"}};
  // The wrapper finds orvel-cli on PATH first and passes the arguments through unchanged.
  ProgramResult via_path = RunProgram("/bin/sh", {script, "auth", "status"}, opts);
  EXPECT_EQ(via_path.exit_code, 0) << via_path.stderr_text;
  EXPECT_EQ(via_path.stdout_text, "ran with auth status\n");

  // Without HOME the copy on the PATH still runs: only a download needs the
  // default bin dir, and only then is a missing HOME an error.
  ProgramResult no_home = RunProgram("/usr/bin/env", {"-u", "HOME", "/bin/sh", script, "version"}, opts);
  // With HOME unset by env -u, the copy on PATH still runs.
  EXPECT_EQ(no_home.exit_code, 0) << no_home.stderr_text;
  EXPECT_EQ(no_home.stdout_text, "ran with version\n");
  // This PATH folder has no orvel-cli, so the wrapper must download one and needs a bin dir.
  opts.env = {{"PATH", empty_bin.path() + ":/usr/bin:/bin"}};
  ProgramResult no_copy = RunProgram("/usr/bin/env", {"-u", "HOME", "/bin/sh", script, "version"}, opts);
  EXPECT_EQ(no_copy.exit_code, 1);
  EXPECT_EQ(no_copy.stderr_text, "orvel-cli.sh: HOME is not set; set ORVEL_CLI_BIN_DIR\n");

  // Setting ORVEL_CLI_BIN_DIR removes the need for HOME, so the next failure comes from the http
  // download address.
  opts.env = {{"PATH", empty_bin.path() + ":/usr/bin:/bin"},
              {"ORVEL_CLI_BIN_DIR", empty_bin.path()},
              {"ORVEL_CLI_CDN_BASE", "http://127.0.0.1:9/dl/"}};
  ProgramResult refused = RunProgram("/bin/sh", {script, "version"}, opts);
  EXPECT_NE(refused.exit_code, 0);
  // The trailing slash of the CDN base is gone from the address in the message.
  EXPECT_TRUE(Contains(refused.stderr_text, "refusing to download over a non-https address: http://127.0.0.1:9/dl"))
      << refused.stderr_text;
  // The refused download leaves nothing in the bin dir.
  EXPECT_NE(::access(empty_bin.Join("orvel-cli").c_str(), F_OK), 0);
}

TEST_F(LocalCommandsTest, SupportPostsToTheWebhook) {
  FakeHttpServer hook;
  // A zero errcode is the reply that counts as a successful send.
  hook.Respond("POST", "/send", FakeResponse::Json(R"({"errcode":0,"errmsg":"ok"})"));
  // The user's name comes from the config file; with no organization or project stored, both show
  // as "未选择".
  home_.WriteFile(".orvel-cli/config.json", R"({"user":{"name":"ann"}})");
  // --mention-id takes comma-separated values and can be repeated.
  ProgramResult sent = Run({"support", "--webhook", hook.Url("/send?key=k1"), "-t", "求助", "-c", "看板加载慢",
                            "--mention-id", "a,b", "--mention-id", "c"});
  ASSERT_EQ(sent.exit_code, 0) << sent.stderr_text;
  EXPECT_EQ(sent.stdout_text, "人工支持请求已发送\n");
  ASSERT_EQ(hook.request_count(), 1u);
  auto body = nlohmann::json::parse(hook.request(0).body);
  // The message body holds the title, then user, organization and project lines, a blank line, a
  // question header and the content.
  EXPECT_EQ(body["text"]["content"], "求助\n用户：ann\n组织：未选择\n项目：未选择\n\n问题：\n看板加载慢");
  // "a,b" is split and "c" appended after it, which gives three ids in the order given.
  EXPECT_EQ(body["text"]["mentioned_list"], nlohmann::json::array({"a", "b", "c"}));

  ProgramResult missing = Run({"support", "--webhook", hook.Url("/send")});
  EXPECT_EQ(missing.exit_code, 1);
  // Without --content or --content-file the command fails with INP_MISSING before it posts.
  EXPECT_TRUE(
      missing.stderr_text.starts_with("Error: [INP_MISSING] 问题内容不能为空，请使用 --content 或 --content-file\n"));
  // An unexpected positional argument fails with exit code 1.
  ProgramResult extra = Run({"support", "oops"});
  EXPECT_EQ(extra.exit_code, 1);
  // Neither failing run reached the webhook.
  EXPECT_EQ(hook.request_count(), 1u);
}

}  // namespace
