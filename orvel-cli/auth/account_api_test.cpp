/*
 * Tests AccountApi against fake HTTP servers, using the SignedInHome fixture's stored tokens,
 * client factory and request log. The tests check how lists are scoped through the query and
 * headers, that a refused token costs exactly one renewal and one retry, that logout removes only
 * its own entry, that previous sessions are revoked at their own hosts, and that revocation errors
 * mask the session's tokens.
 */
#include "orvel-cli/auth/account_api.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvel-cli/errcode/errcode.h"

#include "orvel-cli/testing/signed_in_home.h"
#include "platform/testing/fake_http_server.h"

namespace orvel::auth {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;

// Adds nothing; the server, context and helpers all come from SignedInHome.
class AccountApiTest : public testing::SignedInHome {};

TEST_F(AccountApiTest, HeadersAndMerchantScope) {
  StoreToken(std::chrono::seconds(7200), "");
  server_.Respond("GET", "/api/orvel_cli/list_project",
                  FakeResponse::Json(R"({"code":0,"data":[{"id":"34","name":"Game"},{"id":"35","merchant_id":"9"}]})"));
  // The configured merchant-id and game-id must be overridden and removed by ListProjects, the
  // blank " " header dropped, and " v " expected as "v".
  AuthorizedClient client = Make({{"merchant-id", "4"}, {"game-id", "34"}, {"x-blank", " "}, {"x-extra", " v "}});
  // The space in "a b" checks that the query escapes the merchant id while the header carries it
  // raw.
  auto projects = AccountApi(client).ListProjects(ctx_, "a b");
  ASSERT_TRUE(projects.ok()) << projects.error().text();
  ASSERT_EQ(projects->size(), 2u);
  // The first item has no merchant_id and takes the requested one; the second keeps its own "9".
  EXPECT_EQ((*projects)[0].merchant_id, "a b");
  EXPECT_EQ((*projects)[1].merchant_id, "9");
  const auto req = server_.request(0);
  EXPECT_EQ(req.query, "merchant_id=a+b");
  EXPECT_EQ(req.Header("Merchant-Id"), "a b");
  EXPECT_FALSE(req.headers.Has("Game-Id"));
  EXPECT_FALSE(req.headers.Has("X-Blank"));
  EXPECT_EQ(req.Header("X-Extra"), "v");
  EXPECT_EQ(req.Header("Authorization"), "Bearer old");

  server_.Respond("GET", "/api/orvel_cli/list_merchant", FakeResponse::Json(R"({"code":0,"data":[{"id":4}]})"));
  // DecodeList reads ids as strings, so the number 4 fails.
  EXPECT_FALSE(AccountApi(client).ListMerchants(ctx_).ok());  // numeric ids do not decode
}

// A token the platform revoked before its stored expiry: every list renews
// once and asks again with the new token, keeping its merchant scope; a
// platform that refuses the new token too gets one renewal, no more.
TEST_F(AccountApiTest, EveryListRenewsOnceWhenTheTokenIsRefused) {
  // The renewal answer issues the access token "new" that the handler below checks for.
  const char kRenewed[] = R"({"code":0,"data":{"access_token":"new","refresh_token":"r2","expires_in":7200}})";
  struct Case {
    const char* path;
    std::function<platform::Status(AccountApi&)> list;
  };
  auto status = [](const auto& result) -> platform::Status {
    if (!result.ok()) return result.error();
    return platform::OkStatus();
  };
  const Case cases[] = {
      {"/api/orvel_cli/list_merchant", [&](AccountApi& a) { return status(a.ListMerchants(ctx_)); }},
      {"/api/orvel_cli/list_platform", [&](AccountApi& a) { return status(a.ListPlatforms(ctx_, "4")); }},
      {"/api/orvel_cli/list_project", [&](AccountApi& a) { return status(a.ListProjects(ctx_, "4")); }},
  };
  for (const Case& c : cases) {
    // With false, the platform accepts the renewed token; with true, it refuses that one too, so
    // the retry's answer is the final error.
    for (bool keeps_refusing : {false, true}) {
      FakeHttpServer server;
      server.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Json(kRenewed));
      server.Handle("GET", c.path, [keeps_refusing](const platform::testing::RecordedRequest& r) {
        if (r.Header("Authorization") == "Bearer new" && !keeps_refusing) {
          return FakeResponse::Json(R"({"code":0,"data":[{"id":"1","name":"n"}]})");
        }
        return FakeResponse::Text("revoked", 401);
      });
      StoreToken(std::chrono::seconds(7200), "r");
      AuthorizedClient client = Make({{"game-id", "34"}}, server.Url("/api/"));
      AccountApi account(client);
      platform::Status got = c.list(account);
      const std::string name = std::string(c.path) + (keeps_refusing ? " (keeps refusing)" : "");
      // Both cases make exactly three requests (refused GET, one refresh, one retry), which shows
      // that a second refusal starts no loop.
      EXPECT_EQ(Paths(server),
                (std::vector<std::string>{"GET " + std::string(c.path), "POST /api/orvel_cli/auth/refresh",
                                          "GET " + std::string(c.path)}))
          << name;
      EXPECT_EQ(server.request(2).Header("Authorization"), "Bearer new") << name;
      // The merchant list is sent without a merchant scope, so no Merchant-Id is expected on it.
      if (std::string(c.path) != "/api/orvel_cli/list_merchant") {
        EXPECT_EQ(server.request(2).Header("Merchant-Id"), "4") << name;
      }
      // Only the project list drops Game-Id; the other lists keep the configured one on the retry,
      // because the request edit is applied again.
      EXPECT_EQ(server.request(2).headers.Has("Game-Id"), std::string(c.path) != "/api/orvel_cli/list_project") << name;
      if (keeps_refusing) {
        ASSERT_FALSE(got.ok()) << name;
        // The second refusal comes back as [AUTH_TOKEN_EXPIRED], not as a renewal error.
        EXPECT_TRUE(errcode::HasCode(got.error(), errcode::kAuthTokenExpired)) << got.error().text();
      } else {
        EXPECT_TRUE(got.ok()) << name << ": " << got.error().text();
      }
    }
  }
}

TEST_F(AccountApiTest, LogoutRevokesAndRemovesOnlyItsEntry) {
  AuthorizedClient client = Make();
  // With nothing stored, Logout passes over Load's not-found, so this not-found error comes from
  // the store's Delete.
  EXPECT_TRUE(IsCredentialsNotFound(AccountApi(client).Logout(ctx_).error()));

  StoreToken(std::chrono::seconds(7200), "r");
  // A second entry under "gcp:test" that the logout must leave in place.
  StoreToken(std::chrono::seconds(7200), "g", "gcp:test");
  server_.Respond("POST", "/api/orvel_cli/auth/logout", FakeResponse::Json("{}"));
  ASSERT_TRUE(AccountApi(client).Logout(ctx_).ok());
  ASSERT_EQ(server_.request_count(), 1u);
  // Only the refresh token of the client's own entry goes in the body.
  EXPECT_EQ(server_.request(0).body, R"({"refresh_token":"r"})");
  EXPECT_EQ(server_.request(0).Header("Authorization"), "Bearer old");
  EXPECT_TRUE(IsCredentialsNotFound(client.tokens().Load().error()));
  EXPECT_TRUE(client.tokens().store().Load("gcp:test").ok());
  // The own entry is gone but the file still exists; the test expects success again.
  ASSERT_TRUE(AccountApi(client).Logout(ctx_).ok());  // the file is still there: success again
}

TEST_F(AccountApiTest, PreviousSessionsAreRevokedAtTheirOwnHosts) {
  FakeHttpServer other;
  server_.Respond("POST", "/api/orvel_cli/auth/logout", FakeResponse::Json("{}"));
  other.Respond("POST", "/gcp/orvel_cli/auth/logout", FakeResponse::Json("{}"));
  // `own` differs from `fresh`, so it is revoked; `unknown` has a refresh token but no host.
  Credentials own, gcp, unknown, fresh;
  own.access_token = "own-a";
  own.refresh_token = "own-r";
  gcp.access_token = "gcp-a";
  gcp.refresh_token = "gcp-r";
  unknown.refresh_token = "lost-r";
  fresh.access_token = "new";
  AuthorizedClient client = Make();
  AccountApi(client).CleanupPreviousSessions(
      ctx_, {{"aws:prod", own}, {"gcp:test", gcp}, {"azure:dev", unknown}}, fresh,
      [&](const std::string& key) { return key == "gcp:test" ? other.Url("/gcp") : ""; });
  // One request on each server and none for "azure:dev" shows that each token went only to its own
  // host.
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.request(0).body, R"({"refresh_token":"own-r"})");
  ASSERT_EQ(other.request_count(), 1u);
  EXPECT_EQ(other.request(0).body, R"({"refresh_token":"gcp-r"})");
  EXPECT_EQ(other.request(0).Header("Authorization"), "Bearer gcp-a");
}

// A failed revocation is only logged; the line must not show the session's
// tokens when the platform echoes the request.
TEST_F(AccountApiTest, RevocationFailureMasksTheSessionsTokens) {
  server_.Handle("POST", "/api/orvel_cli/auth/logout", [](const platform::testing::RecordedRequest& r) {
    // Echoes the Authorization header and the body in a 500 answer, so unmasked tokens would show
    // in the error.
    return FakeResponse::Text(r.Header("Authorization") + " " + r.body, 500);
  });
  Credentials c;
  c.access_token = "AT-secret-2";
  c.refresh_token = "RT-secret-2";
  AuthorizedClient client = Make();
  auto revoked = AccountApi(client).RevokeSession(ctx_, c, server_.Url("/api"));
  ASSERT_FALSE(revoked.ok());
  // Both the bearer token and the refresh token must appear as *** in the error text.
  EXPECT_NE(revoked.error().text().find(R"(HTTP 500: Bearer *** {"refresh_token":"***"})"), std::string::npos)
      << revoked.error().text();
}

}  // namespace
}  // namespace orvel::auth
