#include "orvel-cli/auth/token_source.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/auth/authorized_client.h"
#include "orvel-cli/testing/signed_in_home.h"
#include "platform/testing/fake_http_server.h"

namespace orvel::auth {
namespace {

using platform::testing::FakeResponse;
using platform::testing::RecordedRequest;

// The platform issues single-use refresh tokens with lifetimes under an hour:
// a command that read the entry before another renewed it must not renew
// with the spent refresh token.
class SingleUseRenewalTest : public testing::SignedInHome {
 protected:
  // The platform's side; shared with the handler, which may outlive the
  // fixture's own members on a server thread.
  struct Issuer {
    std::mutex mu;
    std::string current = "r0";  // guarded by mu
    int issued = 0;              // guarded by mu
  };

  void SetUp() override {
    SignedInHome::SetUp();
    server_.Handle("POST", "/api/orvel_cli/auth/refresh", [issuer = issuer_](const RecordedRequest& r) {
      std::lock_guard<std::mutex> lock(issuer->mu);
      if (nlohmann::json::parse(r.body).value("refresh_token", "") != issuer->current) {
        return FakeResponse::Json(R"({"code":401,"msg":"refresh token used"})", 401);
      }
      const std::string n = std::to_string(++issuer->issued);
      issuer->current = "r" + n;
      return FakeResponse::Json(R"({"code":0,"data":{"access_token":"a)" + n + R"(","refresh_token":"r)" + n +
                                R"(","expires_in":1800}})");
    });
    server_.Respond("POST", "/api/x", FakeResponse::Json(R"({"code":0,"data":1})"));
    StoreToken(std::chrono::seconds(10), "r0");
  }

  std::shared_ptr<Issuer> issuer_ = std::make_shared<Issuer>();
};

TEST_F(SingleUseRenewalTest, ARenewalMadeMeanwhileIsUsed) {
  AuthorizedClient late = Make();
  auto stale = late.tokens().Load();  // read before the other command renews
  ASSERT_TRUE(Make().tokens().RefreshStoredCredentialsFromDisk(ctx_).ok());
  auto got = late.tokens().RefreshStoredCredentials(ctx_, *stale);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->access_token, "a1");
  EXPECT_EQ(server_.request_count(), 1u);  // nothing renewed twice
}

// `auth logout` run while a command was about to renew: the renewal finds
// the session gone and renews nothing, so the sign-out stays.
TEST_F(SingleUseRenewalTest, ASessionSignedOutMeanwhileIsNotRenewed) {
  AuthorizedClient late = Make();
  auto stale = late.tokens().Load();
  ASSERT_TRUE(FileStore(AuthPath()).Delete("aws:prod").ok());
  auto got = late.tokens().RefreshStoredCredentials(ctx_, *stale);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(IsCredentialsNotFound(got.error())) << got.error().text();
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_TRUE(IsCredentialsNotFound(Make().tokens().Load().error()));
}

TEST_F(SingleUseRenewalTest, ConcurrentCommandsAllSucceed) {
  std::vector<std::thread> commands;
  std::atomic<int> failed{0};
  for (int i = 0; i < 8; ++i) {
    commands.emplace_back([&] {
      AuthorizedClient client = Make();
      auto got = client.PostData(ctx_, "/x", nullptr, 0);
      if (!got.ok()) {
        ADD_FAILURE() << got.error().text();
        ++failed;
      }
    });
  }
  for (auto& t : commands) t.join();
  EXPECT_EQ(failed.load(), 0);
}

// A platform that keeps its refresh tokens answers renewals without one:
// expiry after expiry the stored one renews the session, and commands that
// find it expired at once still renew it once per expiry.
class KeptRefreshTokenTest : public testing::SignedInHome {};

TEST_F(KeptRefreshTokenTest, RenewsOncePerExpiryWithTheStoredToken) {
  auto renewals = std::make_shared<std::atomic<int>>(0);
  server_.Handle("POST", "/api/orvel_cli/auth/refresh", [renewals](const RecordedRequest& r) {
    if (nlohmann::json::parse(r.body).value("refresh_token", "") != "r0") {
      return FakeResponse::Json(R"({"code":401,"msg":"unknown refresh token"})", 401);
    }
    const std::string n = std::to_string(++*renewals);
    return FakeResponse::Json(R"({"code":0,"data":{"access_token":"a)" + n + R"(","expires_in":7200}})");
  });
  server_.Respond("POST", "/api/x", FakeResponse::Json(R"({"code":0,"data":1})"));
  StoreToken(std::chrono::seconds(10), "r0");
  for (int expiry = 1; expiry <= 3; ++expiry) {
    std::vector<std::thread> commands;
    for (int i = 0; i < 6; ++i) {
      commands.emplace_back([&] {
        auto got = Make().PostData(ctx_, "/x", nullptr, 0);
        if (!got.ok()) ADD_FAILURE() << got.error().text();
      });
    }
    for (auto& t : commands) t.join();
    EXPECT_EQ(renewals->load(), expiry);
    auto stored = Make().tokens().Load();
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->access_token, "a" + std::to_string(expiry));
    EXPECT_EQ(stored->refresh_token, "r0");
    now_ += std::chrono::seconds(7201);  // the renewed token expires
  }
}

// A renewal answer that gives no lifetime stores a session the next
// command uses as it is: no renewal at every request, and no "expired" for a
// token just received.
class UnstatedLifetimeTest : public testing::SignedInHome {};

TEST_F(UnstatedLifetimeTest, ARenewalWithoutALifetimeIsUsedAsItIs) {
  auto renewals = std::make_shared<std::atomic<int>>(0);
  server_.Handle("POST", "/api/orvel_cli/auth/refresh", [renewals](const RecordedRequest&) {
    ++*renewals;
    return FakeResponse::Json(R"({"code":0,"data":{"access_token":"a1","refresh_token":"r1"}})");
  });
  server_.Respond("POST", "/api/x", FakeResponse::Json(R"({"code":0,"data":1})"));
  StoreToken(std::chrono::seconds(10), "r0");
  for (int command = 0; command < 3; ++command) {
    auto got = Make().PostData(ctx_, "/x", nullptr, 0);
    ASSERT_TRUE(got.ok()) << got.error().text();
  }
  EXPECT_EQ(renewals->load(), 1);
  auto stored = Make().tokens().Load();
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->access_token, "a1");
}

// A renewal the platform refuses marks the entry, so that `auth status` can
// tell without asking; a platform that could not answer leaves it unmarked,
// and a renewal that works afterwards writes an entry without the mark.
class RefusedRenewalTest : public testing::SignedInHome {};

TEST_F(RefusedRenewalTest, OnlyARefusalMarksTheEntry) {
  struct Case {
    const char* name;
    FakeResponse answer;
    bool marked;
  };
  const Case cases[] = {
      {"HTTP 401", FakeResponse::Text("revoked", 401), true},
      {"HTTP 400", FakeResponse::Json(R"({"error":"invalid_grant"})", 400), true},
      {"refusing envelope code", FakeResponse::Json(R"({"code":40001,"msg":"refresh token expired"})"), true},
      {"platform failure", FakeResponse::Text("busy", 503), false},
      {"rate limit", FakeResponse::Text("slow down", 429), false},
      {"answer without a token", FakeResponse::Json(R"({"code":0,"data":{}})"), false},
  };
  for (const Case& c : cases) {
    platform::testing::FakeHttpServer server;
    server.Enqueue("POST", "/api/orvel_cli/auth/refresh", c.answer);
    server.Respond("POST", "/api/orvel_cli/auth/refresh",
                   FakeResponse::Json(R"({"code":0,"data":{"access_token":"a1","refresh_token":"r1"}})"));
    StoreToken(std::chrono::seconds(10), "r0");
    AuthorizedClient client = Make({}, server.Url("/api/"));
    auto refused = client.tokens().RefreshStoredCredentialsFromDisk(ctx_);
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.error().text().rfind("[AUTH_REFRESH_FAILED] token 续期失败: ", 0), 0u) << c.name;
    auto stored = client.tokens().Load();
    ASSERT_TRUE(stored.ok()) << c.name;
    EXPECT_EQ(stored->refresh_refused, c.marked) << c.name;
    EXPECT_EQ(stored->access_token, "old") << c.name;
    EXPECT_EQ(client.tokens().StateOf(*stored), c.marked ? SessionState::kRenewalRefused : SessionState::kUsable)
        << c.name;

    // A refused refresh token is not sent again; after a platform that could
    // not answer, the next renewal goes through.
    const size_t sent = server.request_count();
    auto again = client.tokens().RefreshStoredCredentialsFromDisk(ctx_);
    if (c.marked) {
      ASSERT_FALSE(again.ok()) << c.name;
      EXPECT_TRUE(IsRenewalRefused(again.error())) << c.name << ": " << again.error().text();
      EXPECT_EQ(server.request_count(), sent) << c.name;
    } else {
      ASSERT_TRUE(again.ok()) << c.name << ": " << again.error().text();
      EXPECT_EQ(client.tokens().Load()->access_token, "a1") << c.name;
    }
  }
}

// However much validity the stored access token claims, a session whose
// refresh token was refused sends nothing: neither the request (its token
// was refused too, or is about to lapse with no way to renew it) nor the
// refused refresh token, also when another command marked it while this one
// waited to renew.
TEST_F(RefusedRenewalTest, ARefusedRefreshTokenIsNeverSentAgain) {
  server_.Respond("POST", "/api/orvel_cli/auth/refresh",
                  FakeResponse::Json(R"({"code":0,"data":{"access_token":"a1","refresh_token":"r1"}})"));
  server_.Respond("POST", "/api/x", FakeResponse::Json(R"({"code":0,"data":1})"));
  for (int left : {-60, 10, 7200}) {
    StoreToken(std::chrono::seconds(left), "r0");
    AuthorizedClient client = Make();
    auto read_before = client.tokens().Load();  // as a command that is about to renew has it
    ASSERT_TRUE(read_before.ok());
    auto entry = *read_before;
    entry.refresh_refused = true;
    ASSERT_TRUE(FileStore(AuthPath()).Save("aws:prod", entry).ok());

    auto posted = client.PostData(ctx_, "/x", nullptr, 0);
    ASSERT_FALSE(posted.ok()) << left;
    EXPECT_TRUE(IsRenewalRefused(posted.error())) << left << ": " << posted.error().text();
    auto forced = client.tokens().RefreshStoredCredentials(ctx_, *read_before);
    ASSERT_FALSE(forced.ok()) << left;
    EXPECT_TRUE(IsRenewalRefused(forced.error())) << left << ": " << forced.error().text();
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

// The mark goes only on the entry whose refresh token was refused: a session
// signed out meanwhile is not brought back by it.
TEST_F(RefusedRenewalTest, ASignedOutSessionIsNotMarkedBack) {
  // Another command signs out while this one waits for the answer (written
  // round the lock, which this one holds).
  server_.Handle("POST", "/api/orvel_cli/auth/refresh", [this](const RecordedRequest&) {
    home_.WriteFile(".orvel-cli/auth.json", "{}");
    return FakeResponse::Text("revoked", 401);
  });
  StoreToken(std::chrono::seconds(10), "r0");
  AuthorizedClient client = Make();
  EXPECT_FALSE(client.tokens().RefreshStoredCredentialsFromDisk(ctx_).ok());
  EXPECT_TRUE(IsCredentialsNotFound(client.tokens().Load().error()));
}

// A stop (Ctrl-C, SIGTERM) that comes while the platform answers a renewal:
// the platform may already have spent the refresh token, so the answer is
// still awaited and saved, and only then is the stop reported. Whether the
// platform rotates its refresh tokens or keeps them, the next command uses
// the session without a new sign-in.
class InterruptedRenewalTest : public testing::SignedInHome {};

TEST_F(InterruptedRenewalTest, AnAnswerOnItsWayIsSavedBeforeTheStopIsReported) {
  for (bool rotating : {true, false}) {
    const std::string name = rotating ? "rotating" : "keeping";
    platform::testing::FakeHttpServer server;
    auto gate = std::make_shared<platform::testing::StallGate>();
    auto current = std::make_shared<std::string>("r0");  // the platform's; read by its one renewal
    server.Handle("POST", "/api/orvel_cli/auth/refresh", [gate, current, rotating](const RecordedRequest& r) {
      gate->Stall(std::chrono::minutes(5));
      if (nlohmann::json::parse(r.body).value("refresh_token", "") != *current) {
        return FakeResponse::Json(R"({"code":401,"msg":"refresh token used"})", 401);
      }
      if (!rotating) return FakeResponse::Json(R"({"code":0,"data":{"access_token":"a1","expires_in":7200}})");
      *current = "r1";
      return FakeResponse::Json(R"({"code":0,"data":{"access_token":"a1","refresh_token":"r1","expires_in":7200}})");
    });
    server.Respond("POST", "/api/x", FakeResponse::Json(R"({"code":0,"data":1})"));
    StoreToken(std::chrono::seconds(10), "r0");
    AuthorizedClient client = Make({}, server.Url("/api/"));
    auto [ctx, stop] = platform::cancel::WithCancel(platform::cancel::Background());
    std::optional<platform::Result<std::string>> got;
    std::thread command([&, ctx = ctx] { got = client.PostData(ctx, "/x", nullptr, 0); });
    ASSERT_TRUE(gate->WaitStalled()) << name;
    stop();  // the signal watch cancels the command's context
    gate->Release();
    command.join();
    ASSERT_FALSE(got->ok()) << name;
    EXPECT_TRUE(got->error().Is(platform::kCanceled)) << name << ": " << got->error().text();

    auto stored = Make().tokens().Load();
    ASSERT_TRUE(stored.ok()) << name;
    EXPECT_EQ(stored->access_token, "a1") << name;
    EXPECT_EQ(stored->refresh_token, rotating ? "r1" : "r0") << name;
    EXPECT_EQ(Paths(server), std::vector<std::string>{"POST /api/orvel_cli/auth/refresh"}) << name;
    auto next = Make({}, server.Url("/api/")).PostData(ctx_, "/x", nullptr, 0);
    ASSERT_TRUE(next.ok()) << name << ": " << next.error().text();
    EXPECT_EQ(server.requests().back().Header("Authorization"), "Bearer a1") << name;
    EXPECT_EQ(server.request_count(), 2u) << name;
  }
}

// A stop that came before the renewal is sent costs nothing: nothing is
// sent and the session is left as it was. (One that comes while the command
// waits for another command's renewal ends that wait: the end-to-end tests.)
TEST_F(InterruptedRenewalTest, AStopBeforeTheRenewalIsSentSendsNothing) {
  StoreToken(std::chrono::seconds(10), "r0");
  auto [ctx, stop] = platform::cancel::WithCancel(platform::cancel::Background());
  stop();
  auto got = Make().tokens().RefreshStoredCredentialsFromDisk(ctx);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "context canceled");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(Make().tokens().Load()->access_token, "old");
}

}  // namespace
}  // namespace orvel::auth
