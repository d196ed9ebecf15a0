/*
 * Tests Manager against a fake HTTP platform, with HOME redirected to a temporary folder so that
 * auth.json lives there. A frozen clock makes the expiry rules exact. Each test seeds entries with
 * StoreToken, builds a Manager with Make and checks the requests the fake server saw in order:
 * their paths, bodies and headers. It also checks the resulting error texts and what remains
 * stored. The cases cover the renewal window, the single retry, flattened renewal errors, HTTP and
 * size errors, header scoping, logout, revocation of earlier sessions and debug dumps.
 */
#include "orvel-cli/auth/manager.h"

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/auth/debug_dump.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace orvel::auth {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::TempDir;
using Time = Timestamp::Time;

// A successful renewal envelope: access "new", refresh "r2", two hours of validity.
const char kRenewed[] = R"({"code":0,"data":{"access_token":"new","refresh_token":"r2","expires_in":7200}})";

// A signed-in home folder, a fake platform under /api and a frozen clock.
class ManagerTest : public ::testing::Test {
 protected:
  // HOME must point at the temporary folder before any Manager is made, because MakeManager
  // resolves the auth.json path from it.
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("HOME", old_home_.c_str(), 1); }

  // The base defaults to the fixture's server under /api/. The app name is left empty, so the
  // default "orvel-cli" folder is used, which matches the path StoreToken writes.
  Manager Make(std::map<std::string, std::string> headers = {}, std::string base = "") {
    Config config;
    config.api_base_url = base.empty() ? server_.Url("/api/") : base;
    config.client_id = "orvel-cli";
    config.creds_key = "aws:prod";
    config.headers = std::move(headers);
    auto m = MakeManager(config);
    EXPECT_TRUE(m.ok());
    // Freezes the Manager's clock at now_, the same instant StoreToken uses for expiries.
    m->set_clock([this] { return now_; });
    return std::move(*m);
  }

  // Writes access token "old", expiring `left` seconds after now_, with the given refresh token
  // (empty means not renewable) under `key`.
  void StoreToken(std::chrono::seconds left, std::string refresh, std::string key = "aws:prod") {
    Credentials c;
    c.access_token = "old";
    c.refresh_token = std::move(refresh);
    c.access_token_expiry = Timestamp::Local(now_ + left);
    ASSERT_TRUE(FileStore(home_.Join(".orvel-cli/auth.json")).Save(key, c).ok());
  }

  std::vector<std::string> Paths() const { return Paths(server_); }
  static std::vector<std::string> Paths(const FakeHttpServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  TempDir home_;
  std::string old_home_;
  FakeHttpServer server_;
  // Fixed for the whole test; both the stored expiries and the Manager's clock derive from it.
  Time now_ = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  platform::cancel::Context ctx_;
};

TEST_F(ManagerTest, NewManagerNeedsBaseAndClient) {
  EXPECT_EQ(MakeManager(Config{}).error().text(), "[INP_MISSING] API base URL 未配置，请在配置中设置");
  Config c;
  c.api_base_url = "http://x";
  EXPECT_EQ(MakeManager(c).error().text(), "[INP_MISSING] client ID 未配置，请联系管理员");
}

TEST_F(ManagerTest, RenewsOnlyWithinTheLastHour) {
  struct Case {
    const char* name;
    int left;
    const char* refresh;
    std::vector<std::string> paths;
    const char* bearer;
    const char* error;
  };
  // Boundaries of the renewal rule: 3600 s left is kept because the check is >=, 3599 s is
  // renewed, 100 s with no refresh token is used as is, and an expired entry with no refresh token
  // fails before any request.
  const Case cases[] = {
      {"exactly an hour left", 3600, "r", {"POST /api/x"}, "Bearer old", ""},
      {"just under an hour", 3599, "r", {"POST /api/orvel_cli/auth/refresh", "POST /api/x"}, "Bearer new", ""},
      {"valid but not renewable", 100, "", {"POST /api/x"}, "Bearer old", ""},
      {"expired, not renewable", -1, "", {}, "", "[AUTH_TOKEN_EXPIRED] token 已过期，请执行 auth login 重新登录"},
  };
  for (const Case& c : cases) {
    // A fresh server per case keeps each case's request list separate; StoreToken overwrites the
    // same entry each time.
    FakeHttpServer server;
    server.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Json(kRenewed));
    server.Respond("POST", "/api/x", FakeResponse::Json(R"({"code":0,"data":{"ok":true}})"));
    StoreToken(std::chrono::seconds(c.left), c.refresh);
    Manager m = Make({}, server.Url("/api/"));
    auto got = m.PostData(ctx_, "/x", nullptr, 0);
    EXPECT_EQ(Paths(server), c.paths) << c.name;
    if (*c.error != '\0') {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().text();
    EXPECT_EQ(*got, R"({"ok":true})");
    // Only the final request is checked, which is the /x call after any renewal.
    EXPECT_EQ(server.requests().back().Header("Authorization"), c.bearer) << c.name;
    EXPECT_EQ(server.requests().back().Header("Content-Type"), "application/json") << c.name;
    // A renewal is saved for the next command.
    EXPECT_EQ(m.Load()->access_token, std::string(c.bearer).substr(7)) << c.name;
  }
}

TEST_F(ManagerTest, RetriesOnceWhenThePlatformRefusesTheToken) {
  // Two hours are left, so no renewal happens before the first call; the retry is caused only by
  // the envelope code 40001, which the expected text shows mapped to AUTH_TOKEN_EXPIRED.
  StoreToken(std::chrono::seconds(7200), "r");
  server_.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Json(kRenewed));
  server_.Respond("POST", "/api/x", FakeResponse::Json(R"({"code":40001,"msg":"expired"})"));
  Manager m = Make();
  nlohmann::ordered_json payload = {{"b", 1}, {"a", 2}};
  auto got = m.PostData(ctx_, "/x", &payload, 0);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "[AUTH_TOKEN_EXPIRED] api error code=40001 msg=expired");
  // Exactly one renewal and one retry; the second refusal is returned rather than starting another
  // round.
  EXPECT_EQ(Paths(), (std::vector<std::string>{"POST /api/x", "POST /api/orvel_cli/auth/refresh", "POST /api/x"}));
  // ordered_json keeps insertion order, so the body reads b before a.
  EXPECT_EQ(server_.request(0).body, R"({"b":1,"a":2})");
  EXPECT_EQ(server_.request(2).Header("Authorization"), "Bearer new");
}

TEST_F(ManagerTest, FailedRenewalIsReportedFlat) {
  // Ten seconds left with a refresh token, so the renewal happens before /x is ever called.
  StoreToken(std::chrono::seconds(10), "r");
  // HTTP 200 with an envelope that lacks an access token, so the failure comes from decoding the
  // token answer. The expected text shows that inner code flattened into the message.
  server_.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Json(R"({"code":401,"msg":"no"})", 200));
  Manager m = Make();
  auto got = m.PostData(ctx_, "/x", nullptr, 0);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "[AUTH_REFRESH_FAILED] token 续期失败: [AUTH_LOGIN_FAILED] token response did not "
                                "include an access token");
  EXPECT_EQ(Make().Load()->access_token, "old");  // a refused renewal keeps the stored entry
}

TEST_F(ManagerTest, HttpAndSizeErrors) {
  // This entry has no refresh token, so no renewal is possible.
  StoreToken(std::chrono::seconds(7200), "");
  server_.Respond("POST", "/api/unauthorised", FakeResponse::Text("", 401));
  server_.Respond("GET", "/api/orvel_cli/list_merchant", FakeResponse::Text("", 502));
  server_.Respond("POST", "/api/big", FakeResponse::Json(R"({"code":0,"data":")" + std::string(100, 'x') + "\"}"));
  Manager m = Make();
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());

  // The HTTP 401 maps to AUTH_TOKEN_EXPIRED, which triggers the retry path. The forced renewal
  // then fails for lack of a refresh token, and its error replaces the 401.
  auto refused = m.PostData(ctx_, "/unauthorised", nullptr, 0);
  // The retry needs a refresh token this entry lacks.
  EXPECT_EQ(refused.error().text(), "[AUTH_TOKEN_EXPIRED] token 已过期，请执行 auth login 重新登录");

  auto merchants = m.ListMerchants(ctx_);
  EXPECT_EQ(merchants.error().text(),
            "[NET_API_ERROR] method=GET host=" + host + " path=/api/orvel_cli/list_merchant HTTP 502");

  // A 50-byte limit cuts the body of more than 100 bytes, so the envelope fails to parse.
  auto big = m.PostData(ctx_, "/big", nullptr, 50);
  EXPECT_EQ(big.error().text().rfind("[NET_API_ERROR] 解析 API 响应失败: ", 0), 0u) << big.error().text();

  // With a refresh token, the 401 leads to a renewal and a retry; the retry's own 401 error is
  // what comes back.
  StoreToken(std::chrono::seconds(7200), "r");
  server_.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Json(kRenewed));
  auto again = Make().PostData(ctx_, "/unauthorised", nullptr, 0);
  EXPECT_EQ(again.error().text(),
            "[AUTH_TOKEN_EXPIRED] method=POST host=" + host + " path=/api/unauthorised HTTP 401: ");
}

TEST_F(ManagerTest, HeadersAndMerchantScope) {
  StoreToken(std::chrono::seconds(7200), "");
  server_.Respond("GET", "/api/orvel_cli/list_project",
                  FakeResponse::Json(R"({"code":0,"data":[{"id":"34","name":"Game"},{"id":"35","merchant_id":"9"}]})"));
  // Lower-case names test canonicalisation. The configured Merchant-Id 4 and Game-Id 34 are the
  // values that the project listing must override and remove.
  Manager m = Make({{"merchant-id", "4"}, {"game-id", "34"}, {"x-blank", " "}, {"x-extra", " v "}});
  auto projects = m.ListProjects(ctx_, "a b");
  ASSERT_TRUE(projects.ok()) << projects.error().text();
  ASSERT_EQ(projects->size(), 2u);
  // The first item had no merchant_id, so it takes the requested "a b"; the second keeps its own
  // "9".
  EXPECT_EQ((*projects)[0].merchant_id, "a b");
  EXPECT_EQ((*projects)[1].merchant_id, "9");
  const auto req = server_.request(0);
  // The space is query-escaped as "+" in the URL, while the header carries it raw.
  EXPECT_EQ(req.query, "merchant_id=a+b");
  EXPECT_EQ(req.Header("Merchant-Id"), "a b");
  EXPECT_FALSE(req.headers.Has("Game-Id"));
  EXPECT_FALSE(req.headers.Has("X-Blank"));
  EXPECT_EQ(req.Header("X-Extra"), "v");
  EXPECT_EQ(req.Header("Authorization"), "Bearer old");

  server_.Respond("GET", "/api/orvel_cli/list_merchant", FakeResponse::Json(R"({"code":0,"data":[{"id":4}]})"));
  EXPECT_FALSE(m.ListMerchants(ctx_).ok());  // numeric ids do not decode
}

TEST_F(ManagerTest, LogoutRevokesAndRemovesOnlyItsEntry) {
  Manager m = Make();
  // With no auth.json at all, Logout reports not found.
  EXPECT_TRUE(IsCredentialsNotFound(m.Logout(ctx_).error()));

  StoreToken(std::chrono::seconds(7200), "r");
  StoreToken(std::chrono::seconds(7200), "g", "gcp:test");
  server_.Respond("POST", "/api/orvel_cli/auth/logout", FakeResponse::Json("{}"));
  ASSERT_TRUE(m.Logout(ctx_).ok());
  // Only the aws:prod entry is revoked, with its refresh token in the body and its access token as
  // bearer.
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.request(0).body, R"({"refresh_token":"r"})");
  EXPECT_EQ(server_.request(0).Header("Authorization"), "Bearer old");
  EXPECT_TRUE(IsCredentialsNotFound(m.Load().error()));
  EXPECT_TRUE(m.store().Load("gcp:test").ok());
  ASSERT_TRUE(m.Logout(ctx_).ok());  // the file is still there: success again
}

TEST_F(ManagerTest, PreviousSessionsAreRevokedAtTheirOwnHosts) {
  FakeHttpServer other;
  server_.Respond("POST", "/api/orvel_cli/auth/logout", FakeResponse::Json("{}"));
  other.Respond("POST", "/gcp/orvel_cli/auth/logout", FakeResponse::Json("{}"));
  Credentials own, gcp, unknown, fresh;
  own.access_token = "own-a";
  own.refresh_token = "own-r";
  gcp.access_token = "gcp-a";
  gcp.refresh_token = "gcp-r";
  unknown.refresh_token = "lost-r";
  fresh.access_token = "new";
  Manager m = Make();
  // Three earlier sessions: own key to this Manager's host, gcp:test to the other server via the
  // callback, and azure:dev with an empty host, so it is never sent.
  m.CleanupPreviousSessions(ctx_, {{"aws:prod", own}, {"gcp:test", gcp}, {"azure:dev", unknown}}, fresh,
                            [&](const std::string& key) { return key == "gcp:test" ? other.Url("/gcp") : ""; });
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.request(0).body, R"({"refresh_token":"own-r"})");
  ASSERT_EQ(other.request_count(), 1u);
  EXPECT_EQ(other.request(0).body, R"({"refresh_token":"gcp-r"})");
  EXPECT_EQ(other.request(0).Header("Authorization"), "Bearer gcp-a");
}

TEST_F(ManagerTest, DebugDumps) {
  StoreToken(std::chrono::seconds(7200), "");
  // Three queued answers for the same path: padded plain text, an empty body and a valid envelope.
  server_.Enqueue("GET", "/api/x", FakeResponse::Text("  oops \n"));
  server_.Enqueue("GET", "/api/x", FakeResponse::Text(""));
  server_.Enqueue("GET", "/api/x", FakeResponse::Json(R"({"data":{"b":1,"a":"<"},"code":0})"));
  std::ostringstream dump;
  SetDebugWriter(&dump);
  Manager m = Make();
  EXPECT_FALSE(m.AuthorizedGet(ctx_, "/x?q=1").ok());
  EXPECT_FALSE(m.AuthorizedGet(ctx_, "/x").ok());
  EXPECT_TRUE(m.AuthorizedGet(ctx_, "/x").ok());
  SetDebugWriter(nullptr);
  // The expected dump drops the query and trims the text body. The empty body adds nothing, and
  // the JSON is re-indented with sorted keys and "<" escaped.
  EXPECT_EQ(dump.str(),
            "[debug] GET /api/x response\noops\n"
            "[debug] GET /api/x response\n{\n  \"code\": 0,\n  \"data\": {\n    \"a\": \"\\u003c\",\n    \"b\": 1\n  }\n}\n");
}

}  // namespace
}  // namespace orvel::auth
