// -----------------------------------------------------------------------------
// File: signed_in_home.h
// -----------------------------------------------------------------------------
//
// Test fixture of the authorised client: a home folder of its own (HOME is
// pointed at it for the test), a fake platform under /api, a frozen clock,
// and helpers to store a session and list what the platform received.
//
// Example:
//
//   class MyTest : public orvel::auth::testing::SignedInHome {};
//   TEST_F(MyTest, X) {
//     StoreToken(std::chrono::seconds(7200), "r");
//     AuthorizedClient client = Make();
//     ...
//   }
//
// Not thread-safe: HOME is process-wide, so tests using it run one at a time
// (as GoogleTest runs them).

#ifndef ORVEL_CLI_TESTING_SIGNED_IN_HOME_H_
#define ORVEL_CLI_TESTING_SIGNED_IN_HOME_H_

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvel-cli/auth/authorized_client.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace orvel::auth::testing {

class SignedInHome : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("HOME", old_home_.c_str(), 1); }

  // A client of "aws:prod" at `base` (default: the fake platform's /api/).
  AuthorizedClient Make(std::map<std::string, std::string> headers = {}, const std::string& base = "") {
    Config config;
    config.api_base_url = base.empty() ? server_.Url("/api/") : base;
    config.client_id = "orvel-cli";
    config.creds_key = "aws:prod";
    config.headers = std::move(headers);
    auto client = MakeAuthorizedClient(config);
    EXPECT_TRUE(client.ok());
    client->tokens().set_clock([this] { return now_; });
    return std::move(*client);
  }

  // Stores a session with access token "old" and `left` of validity.
  void StoreToken(std::chrono::seconds left, std::string refresh, const std::string& key = "aws:prod") {
    Credentials c;
    c.access_token = "old";
    c.refresh_token = std::move(refresh);
    c.access_token_expiry = Timestamp::Local(now_ + left);
    ASSERT_TRUE(FileStore(AuthPath()).Save(key, c).ok());
  }

  std::string AuthPath() const { return home_.Join(".orvel-cli/auth.json"); }

  // "METHOD /path" of every request `server` received, in order.
  std::vector<std::string> Paths() const { return Paths(server_); }
  static std::vector<std::string> Paths(const platform::testing::FakeHttpServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  platform::testing::TempDir home_;
  std::string old_home_;
  platform::testing::FakeHttpServer server_;
  Timestamp::Time now_ = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  platform::cancel::Context ctx_;
};

}  // namespace orvel::auth::testing

#endif  // ORVEL_CLI_TESTING_SIGNED_IN_HOME_H_
