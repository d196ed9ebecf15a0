// End-to-end tests of the document and game-operation commands: the built
// orvel-cli under a temporary HOME and working directory, signed in to a
// fake platform on 127.0.0.1 through an environment ("aws/e2e") whose URL
// points at the fake. The document centre and the help centre have fixed
// addresses, so their commands are checked for flags and errors only.

#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/testing/banner.h"
#include "orvel-cli/testing/token_expiry.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace {

using orvel::testing::ExpiryIn;
using platform::testing::BuiltProgram;
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::ProgramOptions;
using platform::testing::ProgramResult;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::TempDir;

class DataCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The env's url is the fake server's base url, so every platform call the program makes lands
    // on server_; "current" picks merchant 4 and project 34, which is what Banner() names by
    // default, while project 35 ("Other") is cached for the --project cases.
    home_.WriteFile(".orvel-cli/config.json",
                    R"({"current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"},"clouds":{"aws":{"envs":)"
                    R"({"e2e":{"url":")" +
                        server_.base_url() +
                        R"(","merchants":{"4":{"id":"4","name":"Shop","current_project":"34","projects":)"
                        R"({"34":{"id":"34","name":"Game"},"35":{"id":"35","name":"Other"}}}}}}}}})");
    // An expiry two hours ahead keeps A0 valid, so the tests can expect "Bearer A0" on the data
    // call and count only that call among the server's requests.
    const std::string expiry = ExpiryIn(std::chrono::hours(2));
    home_.WriteFile(
        ".orvel-cli/auth.json",
        nlohmann::json{{"aws:e2e", {{"access_token", "A0"}, {"refresh_token", "R0"}, {"access_token_expiry", expiry}}}}
            .dump());
    // One ability whose only parameter has data_type Long; the api_list test expects it rendered
    // as a JSON Schema integer that keeps the platform's type under x-orvel.
    server_.Respond(
        "POST", "/api/orvel_cli/game_operation/custom_library/open_api/list",
        FakeResponse::Json(R"({"code":0,"data":{"items":[{"code":"grant","name":"发放道具","return_type":0,)"
                           R"("params":[{"code":"role_id","name":"角色","data_type":"Long"}]}],"total":1}})"));
    // The granted value has twenty digits, more than a 64-bit integer holds; the call_func test
    // expects it printed with every digit.
    server_.Respond("POST", "/api/orvel_cli/game_operation/custom_library/open_api",
                    FakeResponse::Json(R"({"code":0,"data":{"granted":98765432109876543210}})"));
  }

  // Each call starts a new process of the built orvel-cli with the temporary HOME and working
  // directory, so state passes between runs only through files written there.
  ProgramResult Run(const std::vector<std::string>& args) {
    ProgramOptions opts;
    opts.home = home_.path();
    opts.cwd = cwd_.path();
    return RunProgram(BuiltProgram("orvel-cli"), args, opts);
  }

  // The banner above a command's output; `project` as it names it.
  std::string Banner(const std::string& project = "Game (34)") const {
    return "Cloud:    aws\nEnv:      e2e (127.0.0.1:" + std::to_string(server_.port()) +
           ")\nMerchant: Shop (4)\nProject:  " + project + "\n\n";
  }

  // HOME and the working directory are separate folders, so a test can tell the cache under HOME
  // from skill files under the project.
  TempDir home_, cwd_;
  FakeHttpServer server_;
};

TEST_F(DataCommandsTest, ApiListPrintsBannerThenOneAbilityPerLine) {
  ProgramResult r = Run({"game_operation", "api_list", "--jsonl"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(
      r.stdout_text,
      Banner() +
          R"({"code":"grant","description":"","name":"发放道具","params_schema":{"properties":{"role_id":)"
          R"({"title":"角色","type":"integer","x-orvel":{"data_type":"Long"}}},"required":[],"type":"object"},)"
          R"("return_type":{"code":0,"name":"纯请求"},"returns_schema":{"description":"纯请求接口可能只返回执行结果；以实际响应为准。",)"
          R"("properties":{},"type":"object"}})"
          "\n");
  // Exactly one request, carrying the token, the current project as Game-Id and this fixed body.
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.request(0).Header("Authorization"), "Bearer A0");
  EXPECT_EQ(server_.request(0).Header("Game-Id"), "34");
  EXPECT_EQ(server_.request(0).body, R"({"verify_type":[5,6]})");
  // rfind(text, 0) == 0 tests that stderr starts with the message; the unchanged count below shows
  // the flag clash is rejected before any request.
  EXPECT_EQ(Run({"game_operation", "api_list", "--md", "--jsonl"})
                .stderr_text.rfind("Error: --md 和 --jsonl 不能同时使用\n", 0),
            0u);
  EXPECT_EQ(server_.request_count(), 1u);
}

// DEL, a C1 control and a right-to-left override in the platform's text: the
// ability lines, which orvel-cli writes, escape them; call_func's answer is
// passed on as the platform wrote it.
TEST_F(DataCommandsTest, AbilityLinesEscapeWhatATerminalObeysCallFuncAnswersStayRaw) {
  const std::string hostile = "a\x7f\xc2\x9b\xe2\x80\xae";
  server_.Respond("POST", "/api/orvel_cli/game_operation/custom_library/open_api/list",
                  FakeResponse::Json(R"({"code":0,"data":{"items":[{"code":"grant","name":")" + hostile +
                                     R"(","return_type":0,"params":[]}],"total":1}})"));
  server_.Respond("POST", "/api/orvel_cli/game_operation/custom_library/open_api",
                  FakeResponse::Json(R"({"code":0,"data":{"note":")" + hostile + R"("}})"));
  ProgramResult lines = Run({"game_operation", "api_list", "--jsonl"});
  ASSERT_EQ(lines.exit_code, 0) << lines.stderr_text;
  EXPECT_NE(lines.stdout_text.find(R"("name":"a\u007f\u009b\u202e")"), std::string::npos) << lines.stdout_text;
  // call_func without --params still succeeds and prints the banner, then the answer's data.
  ProgramResult raw = Run({"game_operation", "call_func", "--code", "grant"});
  ASSERT_EQ(raw.exit_code, 0) << raw.stderr_text;
  EXPECT_EQ(raw.stdout_text, Banner() + R"({"note":")" + hostile + "\"}\n");
}

TEST_F(DataCommandsTest, CallFuncSendsEveryDigitAndPrintsTheAnswer) {
  // The project is picked by name for this one run; role_id has 21 digits and 1.50 has a trailing
  // zero, both of which must reach the platform unaltered.
  ProgramResult r = Run({"game_operation", "call_func", "--project", "Other", "--code", "grant", "--params",
                         R"({"role_id": 123456789012345678901, "items": [{"id": 1.50}]})", "--page", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(r.stdout_text, Banner("Other (35)") + "{\"granted\":98765432109876543210}\n");
  ASSERT_EQ(server_.request_count(), 1u);
  // The program adds page_option with limit 20 and page 1 from --page 1, though no limit flag was
  // given; the caller's numbers keep their digits, and the keys appear in sorted order.
  EXPECT_EQ(
      server_.request(0).body,
      R"({"code":"grant","params":{"items":[{"id":1.50}],"page_option":{"limit":20,"page":1},"role_id":123456789012345678901}})");
  EXPECT_EQ(server_.request(0).Header("Game-Id"), "35");

  // "[1]" is an array, not an object, so parsing --params fails; the count staying at 1 shows
  // nothing was sent.
  ProgramResult bad = Run({"game_operation", "open_api", "--code", "grant", "--params", "[1]"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.stderr_text.rfind("Error: 解析 --params 失败: ", 0), 0u) << bad.stderr_text;
  EXPECT_EQ(server_.request_count(), 1u);
}

// With project 34 current, api_list for project 35 names project 35 above
// the abilities it asked project 35 for; a --project that names no cached
// project names none and sends nothing.
TEST_F(DataCommandsTest, TheBannerNamesTheProjectWhoseAbilitiesFollow) {
  // The cases choose the project by id, by a name in other case ("other" for "Other"), and not at
  // all, which falls back to current project 34.
  const struct {
    std::vector<std::string> args;
    std::string project;  // as the banner names it
  } cases[] = {
      {{"game_operation", "api_list", "--project", "35"}, "Other (35)"},
      {{"game_operation", "api_list", "--project", "other"}, "Other (35)"},
      {{"game_operation", "api_list"}, "Game (34)"},
  };
  for (const auto& c : cases) {
    // Taken per case, so request(before) is the request this run made.
    const size_t before = server_.request_count();
    ProgramResult r = Run(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.stdout_text.rfind(Banner(c.project), 0), 0u) << r.stdout_text;
    ASSERT_EQ(server_.request_count(), before + 1);
    // The id the banner shows is the one the platform was asked about.
    EXPECT_EQ(orvel::testing::BannerProjectID(r.stdout_text), server_.request(before).Header("Game-Id"));
  }
  // The Markdown's own context names the same project.
  ProgramResult md = Run({"game_operation", "api_list", "--project", "other", "--md"});
  EXPECT_NE(md.stdout_text.find("> Merchant: Shop (4)\n> Project: Other (35)\n"), std::string::npos) << md.stdout_text;

  const size_t sent = server_.request_count();
  // "Game 99" matches no cached project by id or name: the banner is still printed, with "(未选择)"
  // as the project, then the error, and no request goes out.
  ProgramResult unknown = Run({"game_operation", "api_list", "--project", "Game 99"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.stdout_text, Banner("(未选择)"));
  EXPECT_EQ(unknown.stderr_text.rfind("Error: project \"Game 99\" 不存在于当前 merchant 缓存中，", 0), 0u)
      << unknown.stderr_text;
  EXPECT_EQ(server_.request_count(), sent);
}

TEST_F(DataCommandsTest, UpdateSkillCachesAndWritesTheKnownAbilitySection) {
  // update_skill writes into an installed skill, so the trae install comes first; the warp case
  // below shows the failure without one.
  ASSERT_EQ(Run({"skill", "install", "--ai", "trae"}).exit_code, 0);
  ProgramResult r = Run({"game_operation", "update_skill", "--ai", "trae"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const std::string file = cwd_.Join(".trae/skills/orvel-cli/game_operation/SKILL.md");
  const std::string cache = home_.Join(".orvel-cli/game_operation.json");
  EXPECT_EQ(r.stdout_text, Banner() + "location: local\ncache_path: " + cache + "\nupdated_skill: " + file + "\n");
  std::string text = ReadFile(file);
  // The known-ability section opens after a blank line with its heading and environment quote; the
  // ability's heading is searched from that point, so it must come after it.
  size_t at = text.find("\n\n# 已知能力\n\n> 环境信息\n");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("## 发放道具\n\n```json\n{\n  \"code\": \"grant\",", at), std::string::npos);
  EXPECT_NE(text.find("## 已知能力的 JSON 形式"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  // Only permission bits are compared: the cache must be readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  auto cached = nlohmann::json::parse(ReadFile(cache));
  // The cache nests envs → e2e → clouds → aws → merchants → 4 → projects → 34 and keeps the raw
  // reply, whose total was 1.
  EXPECT_EQ(cached["envs"]["e2e"]["clouds"]["aws"]["merchants"]["4"]["projects"]["34"]["open_api"]["raw"]["total"], 1);

  ProgramResult none = Run({"game_operation", "update_skill", "--ai", "warp"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.stderr_text.find("Error: 未找到已安装 skill：ai=warp；已检查 "), std::string::npos);
}

TEST_F(DataCommandsTest, SignedOutUserIsToldToSignIn) {
  // Without auth.json the run counts as signed out: a coded login error, and no request reaches
  // the server.
  ASSERT_EQ(std::remove(home_.Join(".orvel-cli/auth.json").c_str()), 0);
  ProgramResult r = Run({"game_operation", "call_func", "--code", "grant"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stderr_text.rfind(
                "Error: [AUTH_LOGIN_REQUIRED] 未登录或凭证无效，请先执行 auth login: credentials not found\n", 0),
            0u)
      << r.stderr_text;
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(DataCommandsTest, DocCommandsCheckFlagsWithoutBannerOrSignIn) {
  // A config that is not JSON: doc commands print no banner and need no sign-in, so flag errors
  // still come first, each with empty stdout.
  home_.WriteFile(".orvel-cli/config.json", "{not json");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"doc", "search", "--top-n", "0", "q"}, "Error: --top-n 必须在 1 到 100 之间\n"},
      {{"doc", "search", "a", "b"}, "Error: accepts at most 1 arg(s), received 2\n"},
      {{"doc", "info"}, "Error: uuid 必填，可通过位置参数或 --uuid 传入\n"},
      {{"doc", "list-tree", "--page", "0"}, "Error: --page 必须大于 0\n"},
      {{"doc", "tree_search"}, "Error: keyword 必填，可通过位置参数或 --keyword 传入\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = Run(c.args);
    // args[1], the subcommand, labels which case failed.
    EXPECT_EQ(r.exit_code, 1) << c.args[1];
    EXPECT_EQ(r.stdout_text, "") << c.args[1];
    EXPECT_EQ(r.stderr_text.rfind(c.error, 0), 0u) << r.stderr_text;
  }
}

TEST_F(DataCommandsTest, HelpAndManifestIncludeTheDataGroups) {
  ProgramResult help = Run({"--help"});
  EXPECT_NE(help.stdout_text.find("  doc            文档中心\n  game_operation Bristel-游戏运营\n"), std::string::npos)
      << help.stdout_text;
  // `skill plugin` prints the manifest as JSON; its tools are indexed by name so each can be
  // looked up.
  auto manifest = nlohmann::json::parse(Run({"skill", "plugin"}).stdout_text);
  std::map<std::string, nlohmann::json> tools;
  for (const auto& t : manifest["mcpTools"]["tools"]) tools[t["name"]] = t;
  for (const char* name : {"doc_info", "doc_list_tree", "doc_search", "doc_tree_search", "game_operation_api_list",
                           "game_operation_call_func", "game_operation_update_skill"}) {
    EXPECT_EQ(tools.count(name), 1u) << name;
  }
  const auto& api_list = tools["game_operation_api_list"];
  // The api_list tool always appends --md to the command it runs.
  EXPECT_EQ(api_list["exec"]["append"], nlohmann::json::array({"--md"}));
  EXPECT_EQ(api_list["inputSchema"]["properties"],
            nlohmann::json(
                {{"project", {{"type", "string"}, {"description", "临时使用指定 project id；未指定则读 current"}}}}));
  EXPECT_EQ(tools["game_operation_call_func"]["inputSchema"]["required"], nlohmann::json::array({"code"}));
  EXPECT_FALSE(tools["game_operation_update_skill"]["inputSchema"]["properties"].contains("global"));
  // fields[2] of doc_search maps the tool argument top_n to the --top-n flag.
  EXPECT_EQ(tools["doc_search"]["exec"]["fields"][2], nlohmann::json({{"arg", "top_n"}, {"flag", "--top-n"}}));
}

}  // namespace
