// The auth commands through their run functions: an in-memory config.json,
// auth.json in a temporary folder, string streams and a fake platform.

#include "orvel-cli/commands/auth/commands.h"

#include <functional>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/auth/file_store.h"
#include "orvel-cli/testing/fake_device_sign_in.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace orvel::commands::auth {
namespace {

using orvel::auth::Credentials;
using orvel::auth::FileStore;
using orvel::auth::Timestamp;
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::RecordedRequest;
using platform::testing::TempDir;

// The canned token answer for every sign-in. Merchant 4, project 34 and user 1024 named ann are
// the values the login tests later expect in the store.
const char kToken[] = R"({"code":0,"data":{"access_token":"A1","refresh_token":"R1","expires_in":7200,
  "merchant_id":"4","project_id":"34","user_info":{"id":1024,"name":"ann"}}})";

// Each test gets its own temporary folder, fake server and config store, so the request_count()
// and saves_ checks count only what that one test caused.
class CommandsTest : public ::testing::Test {
 protected:
  // Points the current selection at aws/e2e, whose url is the fake server, so every command that
  // resolves the environment talks to this server.
  CommandsTest() {
    store_ = config::MakeStore();
    store_.current = {"aws", "e2e", "", ""};
    store_.clouds["aws"].envs["e2e"] = config::Env{.url = server_.base_url()};
    store_.Normalize();
    device_.Serve(server_);
    server_.Respond("POST", "/api/orvel_cli/auth/token", FakeResponse::Json(kToken));
    server_.Respond("POST", "/api/orvel_cli/auth/logout", FakeResponse::Json(R"({"code":0})"));
    server_.Respond("GET", "/api/orvel_cli/list_merchant",
                    FakeResponse::Json(R"({"code":0,"data":[{"id":"4","name":"Shop"},{"id":"5","name":"Mall"}]})"));
    // Merchant 5 gets project 50. Any other merchant gets 35 listed before 34, so a test that
    // expects 34 shows the choice is not simply the first entry.
    server_.Handle("GET", "/api/orvel_cli/list_project", [](const RecordedRequest& r) {
      if (r.Param("merchant_id") == "5") return FakeResponse::Json(R"({"code":0,"data":[{"id":"50","name":"Five"}]})");
      return FakeResponse::Json(R"({"code":0,"data":[{"id":"35","name":"Other"},{"id":"34","name":"Game"}]})");
    });
  }

  // Streams, the in-memory config.json and clients whose auth.json is ours.
  cli_context::Factory Io() {
    // in_fd is -1, so no input descriptor is handed to the commands.
    cli_context::Factory io;
    io.out = &out_;
    io.err = &err_;
    io.in_fd = -1;
    // The path is ignored and a copy of store_ is handed out, so a command's own edits reach the
    // fixture only through update_config.
    io.load_config = [this](std::string_view) -> platform::Result<config::Store> { return store_; };
    io.update_config = [this](std::string_view,
                              const cli_context::Factory::ConfigChange& change) -> platform::Result<config::Store> {
      // The change edits a copy, and store_ is replaced only when the change succeeds. A refused
      // change leaves both store_ and saves_ as they were, so saves_ counts committed writes.
      config::Store copy = store_;
      PLATFORM_RETURN_IF_ERROR(change(copy));
      copy.Normalize();
      store_ = copy;
      ++saves_;
      return copy;
    };
    io.make_client = [this](const orvel::auth::Config& config) {
      // Every client keeps its tokens in auth.json inside this test's temporary folder.
      return orvel::auth::MakeAuthorizedClient(config, AuthPath());
    };
    return io;
  }

  std::string AuthPath() const { return dir_.Join("auth.json"); }

  // Writes a session straight into auth.json under the key aws:e2e, without the server: access
  // token A0, good for two hours from now. A padded user name such as " bob " lets the status test
  // check trimming.
  void SignIn(const std::string& refresh = "R0", const std::string& user = "") {
    Credentials c;
    c.access_token = "A0";
    c.refresh_token = refresh;
    c.user_name = user;
    c.access_token_expiry = Timestamp::LocalNow().Add(std::chrono::hours(2));
    ASSERT_TRUE(FileStore(AuthPath()).Save("aws:e2e", c).ok());
  }

  // Merchants 4 (Shop: 34 Game, 35 Other) and 5 (Mall: 50 Five), 4 current.
  void CacheMerchants() {
    // Edits store_ directly rather than through update_config, so caching the lists never counts
    // as a save.
    config::Env& env = store_.clouds["aws"].envs["e2e"];
    env.merchants["4"] = config::Merchant{.id = "4",
                                          .name = "Shop",
                                          .current_project = "34",
                                          .projects = {{"34", {"34", "Game"}}, {"35", {"35", "Other"}}}};
    env.merchants["5"] = config::Merchant{.id = "5", .name = "Mall", .projects = {{"50", {"50", "Five"}}}};
    env.current_merchant = "4";
    store_.Normalize();
  }

  TempDir dir_;
  orvel::testing::FakeDeviceSignIn device_;  // before server_, whose handlers use it
  FakeHttpServer server_;
  config::Store store_;
  int saves_ = 0;
  std::ostringstream out_, err_;
  platform::cancel::Context ctx_;
};

// No browser, a one-hour wait and a 1 ms poll, so the fake device route's answer is picked up
// almost at once.
LoginOptions QuickLogin(cli_context::Factory io) {
  LoginOptions opts;
  opts.io = std::move(io);
  opts.no_browser = true;
  opts.wait = std::chrono::hours(1);  // the device route always answers first
  opts.poll_second = std::chrono::milliseconds(1);
  return opts;
}

// Credentials written into the environment's URL are used but never shown.
TEST_F(CommandsTest, LoginShowsAddressesWithoutUserInformation) {
  const std::string url = "http://dev:PASSWORD@" + server_.base_url().substr(std::string("http://").size());
  store_.clouds["aws"].envs["e2e"].url = url;
  ASSERT_TRUE(RunLogin(ctx_, QuickLogin(Io())).ok()) << err_.str();
  EXPECT_EQ(out_.str().find("PASSWORD"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("认证地址: http://***@127.0.0.1:"), std::string::npos) << out_.str();
  // The sign-in page: a link that still opens when copied, without the user information.
  EXPECT_NE(out_.str().find("\n\n" + server_.base_url() + "/cli-auth?client_name="), std::string::npos) << out_.str();
}

TEST_F(CommandsTest, LoginSelectsTheAnswersContextAndSavesOnce) {
  ASSERT_TRUE(RunLogin(ctx_, QuickLogin(Io())).ok()) << err_.str();
  // rfind(…, 0) == 0 is a prefix check: the output must start with the cloud, the environment and
  // the address.
  EXPECT_EQ(out_.str().rfind("Cloud: aws\nEnv: e2e\n认证地址: " + server_.base_url() + "\n", 0), 0u) << out_.str();
  EXPECT_NE(out_.str().find("登录成功，Cloud: aws, Env: e2e\n当前用户: ann\n当前 merchant: Shop\n当前 project: Game\n"
                            "Access token 过期时间: "),
            std::string::npos)
      << out_.str();
  // One save: the login context, the user and the synced lists are all written by a single
  // update_config call.
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(store_.user.id, "1024");
  EXPECT_EQ(store_.current.merchant, "4");
  EXPECT_EQ(store_.current.project, "34");
  // Merchant 5 appears only in the list_merchant answer, not in the token answer, so its name
  // proves the sync reached the store.
  EXPECT_EQ(store_.clouds["aws"].envs["e2e"].merchants["5"].name, "Mall");  // the sync's lists
  EXPECT_EQ(FileStore(AuthPath()).Load("aws:e2e")->access_token, "A1");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(CommandsTest, LoginKeepsTheAnswersIdsWhenTheSyncFails) {
  // A 502 from list_merchant makes the sync fail while the sign-in itself succeeds.
  server_.Respond("GET", "/api/orvel_cli/list_merchant", FakeResponse::Text("", 502));
  ASSERT_TRUE(RunLogin(ctx_, QuickLogin(Io())).ok());
  EXPECT_EQ(err_.str().rfind("同步业务上下文失败，已保留登录返回的 merchant/project id: [NET_API_ERROR] ", 0), 0u)
      << err_.str();
  EXPECT_EQ(store_.current.merchant, "4");
  EXPECT_EQ(store_.current.project, "34");
  EXPECT_EQ(saves_, 1);

  // Without an address nothing is sent and nothing saved.
  LoginOptions nowhere = QuickLogin(Io());
  // No url is configured for this cloud and environment, so Select fails before any client is
  // made. The error shows the cloud name lowered to azure.
  nowhere.flags = {.cloud = "Azure", .env = "dev"};
  EXPECT_EQ(RunLogin(ctx_, nowhere).error().text(),
            "无法解析 cloud=\"azure\" env=\"dev\" 的认证地址，请在配置中设置 url");
  EXPECT_EQ(saves_, 1);
}

TEST_F(CommandsTest, StatusReadsOnly) {
  // Without auth.json the first run reports signed out and names the current cloud and
  // environment.
  ASSERT_TRUE(RunStatus({.io = Io()}).ok());
  EXPECT_EQ(out_.str(), "未登录\n当前 cloud: aws, env: e2e\n");

  out_.str("");
  SignIn("R0", " bob ");
  CacheMerchants();
  ASSERT_TRUE(RunStatus({.io = Io()}).ok());
  // The expected expiry is read back from auth.json, so the comparison uses what was stored rather
  // than the value SignIn computed.
  const std::string expiry = FileStore(AuthPath()).Load("aws:e2e")->access_token_expiry.FormatSeconds();
  EXPECT_EQ(out_.str(), "已登录\n当前用户: bob\nCloud: aws, Env: e2e\nAccess token 过期时间: " + expiry +
                            "\n当前 merchant: Shop\n当前 project: Game\n");
  // Status neither sends a request nor writes config.json, whether signed in or not.
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(saves_, 0);
}

// Signed in means usable without a new sign-in: an expired token that can be
// renewed still is; a refused renewal, or an expired token without a refresh
// token, is not. Nothing is sent either way.
TEST_F(CommandsTest, StatusTellsASessionThatNeedsANewSignIn) {
  // left is the access token's remaining life relative to now. A negative value means it has
  // already expired.
  struct Case {
    const char* name;
    std::chrono::seconds left;
    std::string refresh;
    bool refused;
    std::string first_lines;  // the expiry, when named, is {expiry}
  };
  const Case cases[] = {
      {"renewable after expiry", std::chrono::seconds(-60), "R0", false, "已登录\n"},
      {"valid without refresh token", std::chrono::seconds(600), "", false, "已登录\n"},
      {"renewal refused", std::chrono::seconds(7200), "R0", true,
       "未登录\n登录已失效：平台拒绝了续期 (refresh token)，请执行 auth login 重新登录\n当前 cloud: aws, env: e2e\n"},
      {"expired, not renewable", std::chrono::seconds(-60), "", false,
       "未登录\n登录已失效：access token 已于 {expiry} 过期且无法续期，请执行 auth login 重新登录\n"
       "当前 cloud: aws, env: e2e\n"},
  };
  // Every case overwrites the same aws:e2e entry and clears out_, so no case sees the previous
  // one's session or output.
  for (const Case& c : cases) {
    Credentials creds;
    creds.access_token = "A0";
    creds.refresh_token = c.refresh;
    creds.refresh_refused = c.refused;
    creds.access_token_expiry = Timestamp::LocalNow().Add(c.left);
    ASSERT_TRUE(FileStore(AuthPath()).Save("aws:e2e", creds).ok());
    out_.str("");
    ASSERT_TRUE(RunStatus({.io = Io()}).ok()) << c.name;
    std::string expected = c.first_lines;
    if (auto at = expected.find("{expiry}"); at != std::string::npos) {
      // 8 is the length of "{expiry}".
      expected.replace(at, 8, creds.access_token_expiry.FormatSeconds());
    }
    // Only the first lines are compared, because a signed-in report goes on with the expiry and
    // merchant lines. A signed-out report is compared whole below.
    EXPECT_EQ(out_.str().substr(0, expected.size()), expected) << c.name;
    if (expected.rfind("未登录", 0) == 0) {
      EXPECT_EQ(out_.str(), expected) << c.name;
    }
  }
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(saves_, 0);
}

TEST_F(CommandsTest, LogoutRevokesThenRemovesTheEntry) {
  ASSERT_TRUE(RunLogout(ctx_, {.io = Io()}).ok());
  EXPECT_EQ(out_.str(), "未找到本地凭证\n");

  SignIn("R0");
  for (int i = 0; i < 2; ++i) {  // a second sign-out finds the file and succeeds again
    out_.str("");
    ASSERT_TRUE(RunLogout(ctx_, {.io = Io()}).ok());
    EXPECT_EQ(out_.str(), "本地凭证已删除\n");
  }
  // Across both runs exactly one request reaches the server: the revocation, with R0 in the body
  // and A0 as the bearer token.
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.request(0).body, R"({"refresh_token":"R0"})");
  EXPECT_EQ(server_.request(0).Header("Authorization"), "Bearer A0");
  // After sign-out the aws:e2e entry is gone from auth.json, and logout never writes config.json.
  EXPECT_TRUE(orvel::auth::IsCredentialsNotFound(FileStore(AuthPath()).Load("aws:e2e").error()));
  EXPECT_EQ(saves_, 0);
}

TEST_F(CommandsTest, SwitchChoosesAmongCachedMerchantsAndProjects) {
  CacheMerchants();
  struct Case {
    const char* name;
    std::string merchant, project;
    std::string output;  // empty: the error below
    std::string error;
  };
  // The cases run in order on the same store, each starting from the previous one's selection.
  // Mall has only project 50, so case one lands on 5/50. Case two goes back to 4 and picks Other
  // (35) by name. Case three keeps 4/35.
  const Case cases[] = {
      {"merchant by name brings its project", "mall", "", "当前 merchant: Mall\n当前 project: Five\n", ""},
      {"merchant and project", "4", "other", "当前 merchant: Shop\n当前 project: Other\n", ""},
      {"no flags keeps the selection", "", "", "当前 merchant: Shop\n当前 project: Other\n", ""},
      {"digits never match names", "12", "", "", "[CFG_MERCHANT_NOT_FOUND] merchant 不存在: 12"},
      {"unknown project", "", "99", "", "[CFG_PROJECT_NOT_FOUND] project 不存在: 99"},
  };
  // The expected save count, raised only by the cases that succeed.
  int saves = 0;
  for (const Case& c : cases) {
    out_.str("");
    auto done = RunSwitch({.io = Io(), .merchant = c.merchant, .project = c.project});
    if (!c.error.empty()) {
      ASSERT_FALSE(done.ok()) << c.name;
      EXPECT_EQ(done.error().text(), c.error) << c.name;
      EXPECT_EQ(saves_, saves) << c.name << ": a refused switch saves nothing";
      continue;
    }
    ASSERT_TRUE(done.ok()) << c.name << ": " << done.error().text();
    EXPECT_EQ(out_.str(), "Switched: cloud=aws env=e2e\n" + c.output) << c.name;
    EXPECT_EQ(saves_, ++saves) << c.name;
  }
  EXPECT_EQ(store_.current.merchant, "4");
  EXPECT_EQ(store_.current.project, "35");
}

// Not signed in, or signed in with a session whose refresh token the
// platform refused, the account commands that ask the platform say what the
// data commands say: the code and the way forward, nothing sent or saved.
TEST_F(CommandsTest, CommandsThatNeedASessionTellTheWayToOne) {
  // Each lambda builds a fresh Io, so every run sees auth.json as it stands at that moment.
  const std::vector<std::pair<const char*, std::function<platform::Status()>>> commands = {
      {"refresh", [&] { return RunRefresh(ctx_, {.io = Io()}); }},
      {"list_merchant", [&] { return RunListMerchant(ctx_, {.io = Io()}); }},
      {"list_platform", [&] { return RunListPlatform(ctx_, {.io = Io()}); }},
      {"list_project", [&] { return RunListProject(ctx_, {.io = Io()}); }},
  };
  CacheMerchants();  // so that nothing but the session is missing
  // The first pass has no auth.json at all. The second signs in with an access token still valid
  // for two hours but marks its refresh token refused, and every command must still refuse.
  for (bool refused : {false, true}) {
    if (refused) {
      SignIn();
      auto entry = *FileStore(AuthPath()).Load("aws:e2e");
      entry.refresh_refused = true;
      ASSERT_TRUE(FileStore(AuthPath()).Save("aws:e2e", entry).ok());
    }
    for (const auto& [name, run] : commands) {
      platform::Status st = run();
      ASSERT_FALSE(st.ok()) << name;
      EXPECT_EQ(st.error().text(),
                std::string("[AUTH_LOGIN_REQUIRED] 未登录或凭证无效，请先执行 auth login: ") +
                    (refused ? "登录已失效：平台拒绝了续期 (refresh token)" : "credentials not found"))
          << name;
    }
  }
  EXPECT_EQ(saves_, 0);
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(CommandsTest, RefreshSyncsTheLists) {
  SignIn();
  // Enqueue makes only the first list_merchant call fail. The second refresh below gets the
  // fixture's normal answer.
  server_.Enqueue("GET", "/api/orvel_cli/list_merchant", FakeResponse::Text("", 502));
  EXPECT_FALSE(RunRefresh(ctx_, {.io = Io()}).ok());
  EXPECT_EQ(saves_, 0);  // a failed sync changes nothing

  ASSERT_TRUE(RunRefresh(ctx_, {.io = Io()}).ok());
  EXPECT_EQ(out_.str(), "Context refreshed for cloud=aws env=e2e.\n");
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(store_.current.merchant, "4");
  EXPECT_EQ(store_.current.project, "34");  // the smallest project id
  // Merchant 5's project list was also fetched and cached by the refresh.
  EXPECT_EQ(store_.clouds["aws"].envs["e2e"].merchants["5"].projects["50"].name, "Five");
}

}  // namespace
}  // namespace orvel::commands::auth
