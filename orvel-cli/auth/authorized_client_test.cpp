/*
 * Drives AuthorizedClient against a fake HTTP server in a signed-in home that the fixture
 * prepares. The tests check when the client renews the stored token, how it retries a refused one,
 * and what its errors and debug dumps say. Each test stores an entry with a chosen lifetime and
 * refresh token, scripts the server's answers per method and path, and sends requests through
 * PostData or AuthorizedGet. It then compares the recorded requests and headers, the result or
 * error text, and what is left on disk. The last tests check that token values never appear in
 * error texts or dumps, in any form the platform echoes them.
 */
#include "orvel-cli/auth/authorized_client.h"

#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/auth/account_api.h"
#include "orvel-cli/auth/debug_dump.h"
#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/testing/signed_in_home.h"
#include "platform/testing/fake_http_server.h"

namespace orvel::auth {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::FakeStream;
using platform::testing::RecordedRequest;

// Renewal answer shared by several tests: access token "new" and refresh token "r2", so a renewed
// request carries "Bearer new".
const char kRenewed[] = R"({"code":0,"data":{"access_token":"new","refresh_token":"r2","expires_in":7200}})";

class AuthorizedClientTest : public testing::SignedInHome {};

// The config checks run in order: with both the base URL and the client ID missing, only the base
// URL is reported, and setting it moves the error to the client ID.
TEST_F(AuthorizedClientTest, NeedsBaseAndClient) {
  EXPECT_EQ(MakeAuthorizedClient(Config{}).error().text(), "[INP_MISSING] API base URL 未配置，请在配置中设置");
  Config c;
  c.api_base_url = "http://x";
  EXPECT_EQ(MakeAuthorizedClient(c).error().text(), "[INP_MISSING] client ID 未配置，请联系管理员");
}

// The renewal boundary is one hour. With 3600 seconds left the request goes out with the stored
// token; with 3599 the client renews first, so the server sees the refresh call before /api/x.
TEST_F(AuthorizedClientTest, RenewsOnlyWithinTheLastHour) {
  struct Case {
    const char* name;
    int left;
    const char* refresh;
    std::vector<std::string> paths;
    const char* bearer;
    const char* error;
  };
  // Each case lists the requests the server must see, in order; an empty error marks a case that
  // must succeed with the given bearer.
  const Case cases[] = {
      {"exactly an hour left", 3600, "r", {"POST /api/x"}, "Bearer old", ""},
      {"just under an hour", 3599, "r", {"POST /api/orvel_cli/auth/refresh", "POST /api/x"}, "Bearer new", ""},
      {"valid but not renewable", 100, "", {"POST /api/x"}, "Bearer old", ""},
      {"expired, not renewable", -1, "", {}, "", "[AUTH_TOKEN_EXPIRED] token 已过期，请执行 auth login 重新登录"},
  };
  for (const Case& c : cases) {
    // A fresh server per case keeps one case's recorded requests out of the next.
    FakeHttpServer server;
    server.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Json(kRenewed));
    server.Respond("POST", "/api/x", FakeResponse::Json(R"({"code":0,"data":{"ok":true}})"));
    // Stores the fixture's entry, whose access token the expectations show to be "old", expiring
    // c.left seconds from now; an empty c.refresh makes it not renewable.
    StoreToken(std::chrono::seconds(c.left), c.refresh);
    // Points the client at this case's server rather than the fixture's server_.
    AuthorizedClient m = Make({}, server.Url("/api/"));
    auto got = m.PostData(ctx_, "/x", nullptr, 0);
    EXPECT_EQ(Paths(server), c.paths) << c.name;
    // The expired, non-renewable case fails before any request is sent, as its empty path list
    // shows.
    if (*c.error != '\0') {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().text();
    // PostData yields the answer's data member as raw JSON text, not the whole envelope.
    EXPECT_EQ(*got, R"({"ok":true})");
    // The last recorded request is the data request, whether or not a renewal came before it.
    EXPECT_EQ(server.requests().back().Header("Authorization"), c.bearer) << c.name;
    // The JSON content type is sent even though no payload was passed.
    EXPECT_EQ(server.requests().back().Header("Content-Type"), "application/json") << c.name;
    // A renewal is saved for the next command.
    EXPECT_EQ(m.tokens().Load()->access_token, std::string(c.bearer).substr(7)) << c.name;
  }
}

// An answer carrying code 40001 is treated as a refused token. The client makes one renewal and
// one retry, and the error reports the platform's code and message from the refused retry.
TEST_F(AuthorizedClientTest, RetriesOnceWhenThePlatformRefusesTheToken) {
  // Two hours left, so no renewal happens before the first request.
  StoreToken(std::chrono::seconds(7200), "r");
  server_.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Json(kRenewed));
  server_.Respond("POST", "/api/x", FakeResponse::Json(R"({"code":40001,"msg":"expired"})"));
  AuthorizedClient m = Make();
  // ordered_json keeps insertion order, so the sent body keeps "b" before "a".
  nlohmann::ordered_json payload = {{"b", 1}, {"a", 2}};
  auto got = m.PostData(ctx_, "/x", &payload, 0);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "[AUTH_TOKEN_EXPIRED] api error code=40001 msg=expired");
  // Exactly one renewal and one retry; a refused retry is not retried again.
  EXPECT_EQ(Paths(), (std::vector<std::string>{"POST /api/x", "POST /api/orvel_cli/auth/refresh", "POST /api/x"}));
  EXPECT_EQ(server_.request(0).body, R"({"b":1,"a":2})");
  EXPECT_EQ(server_.request(2).Header("Authorization"), "Bearer new");
}

// Commands run in parallel after the platform revoked the session: when
// another command renewed it while this one's request was refused, the
// retry takes that command's token instead of renewing once more, which
// would revoke the token the other command is using. A refused token still
// on disk is renewed as before.
TEST_F(AuthorizedClientTest, RefusedTokenRenewedByAnotherCommandIsNotRenewedAgain) {
  // Two hours left, so the first request carries "Bearer old".
  StoreToken(std::chrono::seconds(7200), "r");
  server_.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Json(kRenewed));
  // The handler refuses only the stored token. On seeing it, it saves another command's session to
  // disk under the fixture's key and answers 401; any other token succeeds.
  server_.Handle("POST", "/api/x", [this](const RecordedRequest& r) {
    if (r.Header("Authorization") != "Bearer old") return FakeResponse::Json(R"({"code":0,"data":{"ok":true}})");
    Credentials other;  // what the other command stored meanwhile
    other.access_token = "theirs";
    other.refresh_token = "r3";
    other.access_token_expiry = Timestamp::Local(now_ + std::chrono::hours(2));
    EXPECT_TRUE(FileStore(AuthPath()).Save("aws:prod", other).ok());
    return FakeResponse::Text("", 401);
  });
  AuthorizedClient m = Make();
  auto got = m.PostData(ctx_, "/x", nullptr, 0);
  ASSERT_TRUE(got.ok()) << got.error().text();
  // No refresh request is made: the retry rereads the entry, finds a token other than the refused
  // one, and sends that.
  EXPECT_EQ(Paths(), (std::vector<std::string>{"POST /api/x", "POST /api/x"}));
  EXPECT_EQ(server_.request(1).Header("Authorization"), "Bearer theirs");
  // The client's store now holds the other command's token.
  EXPECT_EQ(m.tokens().Load()->access_token, "theirs");
}

// Ten seconds left, so the client renews before sending. The refresh endpoint answers HTTP 200
// with a non-zero code and no data, which fails as a missing access token wrapped once as a
// renewal failure.
TEST_F(AuthorizedClientTest, FailedRenewalIsReportedFlat) {
  StoreToken(std::chrono::seconds(10), "r");
  server_.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Json(R"({"code":401,"msg":"no"})", 200));
  AuthorizedClient m = Make();
  auto got = m.PostData(ctx_, "/x", nullptr, 0);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "[AUTH_REFRESH_FAILED] token 续期失败: [AUTH_LOGIN_FAILED] token response did not "
            "include an access token");
  EXPECT_EQ(Make().tokens().Load()->access_token, "old");  // a refused renewal keeps the stored entry
}

// The entry has no refresh token, so a refused request cannot be renewed and retried.
TEST_F(AuthorizedClientTest, HttpAndSizeErrors) {
  StoreToken(std::chrono::seconds(7200), "");
  server_.Respond("POST", "/api/unauthorised", FakeResponse::Text("", 401));
  server_.Respond("GET", "/api/orvel_cli/list_merchant", FakeResponse::Text("", 502));
  // The body is {"code":0,"data":" (18 bytes), 100 x's and "} (2 bytes), 120 in all, so the cap
  // counts the whole body and not only data.
  server_.Respond("POST", "/api/big", FakeResponse::Json(R"({"code":0,"data":")" + std::string(100, 'x') + "\"}"));
  AuthorizedClient m = Make();
  // Error texts name the fake server by its loopback address and port.
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());

  auto refused = m.PostData(ctx_, "/unauthorised", nullptr, 0);
  // The retry needs a refresh token this entry lacks.
  EXPECT_EQ(refused.error().text(), "[AUTH_TOKEN_EXPIRED] token 已过期，请执行 auth login 重新登录");

  // A 502 on a GET sent through AccountApi gives a network error naming the method, host, full
  // path and status.
  auto merchants = AccountApi(m).ListMerchants(ctx_);
  EXPECT_EQ(merchants.error().text(),
            "[NET_API_ERROR] method=GET host=" + host + " path=/api/orvel_cli/list_merchant HTTP 502");

  // An answer past the cap says so, rather than failing as cut JSON; one
  // that fits exactly (120 bytes) is read whole.
  auto big = m.PostData(ctx_, "/big", nullptr, 50);
  // A cap of 50 is below the 120-byte body, so the error names the cap instead of reporting cut
  // JSON.
  EXPECT_EQ(big.error().text(), "[NET_API_ERROR] 响应体超过限制: 50 bytes");
  auto fits = m.PostData(ctx_, "/big", nullptr, 120);
  ASSERT_TRUE(fits.ok()) << fits.error().text();
  // The data member is a JSON string, so it comes back with its quotes.
  EXPECT_EQ(*fits, "\"" + std::string(100, 'x') + "\"");

  // With a refresh token, the same 401 now renews and retries; the second 401 is reported with the
  // HTTP details and the empty body after the colon.
  StoreToken(std::chrono::seconds(7200), "r");
  server_.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Json(kRenewed));
  // A new client loads the entry just stored.
  auto again = Make().PostData(ctx_, "/unauthorised", nullptr, 0);
  EXPECT_EQ(again.error().text(),
            "[AUTH_TOKEN_EXPIRED] method=POST host=" + host + " path=/api/unauthorised HTTP 401: ");
}

// Three answers are queued for one path and taken in order; the dump is compared as a whole.
TEST_F(AuthorizedClientTest, DebugDumps) {
  StoreToken(std::chrono::seconds(7200), "");
  // The plain-text answer fails the call, and its surrounding whitespace is trimmed in the dump,
  // leaving "oops".
  server_.Enqueue("GET", "/api/x", FakeResponse::Text("  oops \n"));
  // An empty body adds nothing to the dump: the expected text holds only two blocks.
  server_.Enqueue("GET", "/api/x", FakeResponse::Text(""));
  server_.Enqueue("GET", "/api/x", FakeResponse::Json(R"({"data":{"b":1,"a":"<"},"code":0})"));
  std::ostringstream dump;
  SetDebugWriter(&dump);
  AuthorizedClient m = Make();
  // The dump names the path without its query string.
  EXPECT_FALSE(m.AuthorizedGet(ctx_, "/x?q=1").ok());
  EXPECT_FALSE(m.AuthorizedGet(ctx_, "/x").ok());
  EXPECT_TRUE(m.AuthorizedGet(ctx_, "/x").ok());
  // Detaches the writer before the stream is read, so no later output reaches it.
  SetDebugWriter(nullptr);
  EXPECT_EQ(
      dump.str(),
      "[debug] GET /api/x response\noops\n"
      "[debug] GET /api/x response\n{\n  \"code\": 0,\n  \"data\": {\n    \"a\": \"\\u003c\",\n    \"b\": 1\n  }\n}\n");
}

// A connection that breaks while the answer's body is read is no unreachable
// platform: the error says the answer could not be read.
TEST_F(AuthorizedClientTest, BodyCutMidReadIsAReadError) {
  // Each call builds a stream that declares JSON, sends part of the body, then breaks the
  // connection.
  auto cut = [] {
    return FakeStream().WithHeader("Content-Type", "application/json").Write(R"({"code":0,"data":)").CutShort();
  };
  server_.Respond("POST", "/api/x", cut());
  server_.Respond("POST", "/api/orvel_cli/auth/refresh", cut());

  // Two hours left means no renewal, so the data request meets the cut body; rfind at 0 checks
  // that the text starts with "read response: ".
  StoreToken(std::chrono::seconds(7200), "r");
  auto data = Make().PostData(ctx_, "/x", nullptr, 0);
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error().text().rfind("read response: ", 0), 0u) << data.error().text();

  // Ten seconds left means the renewal meets the cut body first, and its read error is wrapped as
  // a renewal failure.
  StoreToken(std::chrono::seconds(10), "r");
  auto renewed = Make().PostData(ctx_, "/x", nullptr, 0);
  ASSERT_FALSE(renewed.ok());
  EXPECT_EQ(renewed.error().text().rfind("[AUTH_REFRESH_FAILED] token 续期失败: read token response: ", 0), 0u)
      << renewed.error().text();
}

// A platform (or proxy) that echoes the request in its error body must not
// make any error text or dump show the tokens that were sent.
TEST_F(AuthorizedClientTest, EchoedTokensAreMasked) {
  // Builds a handler that answers with the given status and echoes back the Authorization header
  // and the request body.
  auto echo = [](int status) {
    return [status](const RecordedRequest& r) {
      return FakeResponse::Text("auth=" + r.Header("Authorization") + " body=" + r.body, status);
    };
  };
  Credentials c;
  c.access_token = "AT-secret-1";
  c.refresh_token = "RT-secret-1";
  c.access_token_expiry = Timestamp::Local(now_ + std::chrono::seconds(7200));
  // Saved under the fixture's key, so Make() loads these tokens.
  ASSERT_TRUE(FileStore(AuthPath()).Save("aws:prod", c).ok());
  // A 500 gives a network error whose text quotes the echo, with the bearer token shown as ***.
  server_.Handle("POST", "/api/x", echo(500));
  std::ostringstream dump;
  SetDebugWriter(&dump);
  auto data = Make().PostData(ctx_, "/x", nullptr, 0);
  SetDebugWriter(nullptr);
  ASSERT_FALSE(data.ok());
  EXPECT_TRUE(errcode::HasCode(data.error(), errcode::kNetApiError));
  EXPECT_NE(data.error().text().find("auth=Bearer *** body="), std::string::npos) << data.error().text();
  EXPECT_EQ(dump.str().find("AT-secret-1"), std::string::npos) << dump.str();

  // Ten seconds left makes the next client renew. The refresh endpoint echoes the request body,
  // and the refresh token in it must show as "***".
  c.access_token_expiry = Timestamp::Local(now_ + std::chrono::seconds(10));
  ASSERT_TRUE(FileStore(AuthPath()).Save("aws:prod", c).ok());
  server_.Handle("POST", "/api/orvel_cli/auth/refresh", echo(400));
  auto renewed = Make().PostData(ctx_, "/x", nullptr, 0);
  ASSERT_FALSE(renewed.ok());
  EXPECT_EQ(renewed.error().text().rfind("[AUTH_REFRESH_FAILED] token 续期失败: ", 0), 0u);
  EXPECT_NE(renewed.error().text().find(R"("refresh_token":"***")"), std::string::npos) << renewed.error().text();
  EXPECT_EQ(renewed.error().text().find("RT-secret-1"), std::string::npos);
}

// Tokens the platform writes JSON-escaped, or repeats under members that hold
// no token, are masked as well: in the dump, which decodes them, and in error
// texts, which quote the raw body. So is the stored refresh token, which a
// data request never sends, and a new token of a renewal answer.
TEST_F(AuthorizedClientTest, HeldTokensAreMaskedInEveryForm) {
  // The tokens contain "/" so that JSON may write them as "\/"; masking has to match both
  // spellings.
  Credentials c;
  c.access_token = "AT/secret+1";
  c.refresh_token = "RT/secret+1";
  c.access_token_expiry = Timestamp::Local(now_ + std::chrono::seconds(7200));
  ASSERT_TRUE(FileStore(AuthPath()).Save("aws:prod", c).ok());
  // A success that echoes the access token escaped and the refresh token plain, under members that
  // hold no token.
  server_.Enqueue("POST", "/api/x",
                  FakeResponse::Json(R"({"code":0,"data":{"echo":"AT\/secret+1","r":"RT/secret+1"}})"));
  // Code 7 fails as an API error whose text carries the data member compacted, with the escaped
  // refresh token masked.
  server_.Enqueue("POST", "/api/x", FakeResponse::Json(R"({"code":7,"msg":"bad","data":{"r":"RT\/secret+1"}})"));
  // HTTP 400 with a raw body holding the access token unescaped.
  server_.Enqueue("POST", "/api/x", FakeResponse::Text(R"({"t":"AT/secret+1"})", 400));
  // The renewal answer repeats its new access token, escaped, under "session".
  server_.Respond("POST", "/api/orvel_cli/auth/refresh",
                  FakeResponse::Json(R"({"code":0,"data":{"access_token":"NEW/token-2","refresh_token":"r3",)"
                                     R"("expires_in":7200,"session":"NEW\/token-2"}})"));
  std::ostringstream dump;
  SetDebugWriter(&dump);
  AuthorizedClient m = Make();
  EXPECT_TRUE(m.PostData(ctx_, "/x", nullptr, 0).ok());
  auto api = m.PostData(ctx_, "/x", nullptr, 0);
  auto http = m.PostData(ctx_, "/x", nullptr, 0);
  // Forces a renewal through the client's store, so the renewal answer reaches the dump.
  auto renewed = m.tokens().RefreshStoredCredentialsFromDisk(ctx_);
  SetDebugWriter(nullptr);
  ASSERT_FALSE(api.ok());
  EXPECT_EQ(api.error().text(), R"([NET_API_ERROR] api error code=7 msg=bad data={"r":"***"})");
  ASSERT_FALSE(http.ok());
  EXPECT_NE(http.error().text().find(R"(HTTP 400: {"t":"***"})"), std::string::npos) << http.error().text();
  ASSERT_TRUE(renewed.ok()) << renewed.error().text();
  // "secret" catches both stored tokens in any spelling; the new token is checked in both its
  // plain and escaped forms.
  for (const char* token : {"secret", "NEW/token-2", "NEW\\/token-2"}) {
    EXPECT_EQ(dump.str().find(token), std::string::npos) << token << " in " << dump.str();
  }
  // The dump decodes the echoed values and shows them as "***".
  EXPECT_NE(dump.str().find("\"echo\": \"***\""), std::string::npos) << dump.str();
  EXPECT_NE(dump.str().find("\"session\": \"***\""), std::string::npos) << dump.str();
}

}  // namespace
}  // namespace orvel::auth
