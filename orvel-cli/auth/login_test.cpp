/*
 * Tests drive Login end to end against a fake HTTP server that stands in for the platform's token,
 * logout and device endpoints, while the open_browser hook plays the browser by following the
 * sign-in page's redirect_uri into the real callback server. SetUp points HOME at a temporary
 * directory, so every auth.json read or written lands there, and installs default endpoint answers
 * that tests replace before calling Run. Output goes into WatchedOutput, so helper threads can
 * wait for a prompt before acting. Pasted input comes through a pipe. Assertions check both
 * Login's result and the requests the fake servers recorded.
 */
#include "orvel-cli/auth/login.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/auth/callback_server.h"
#include "orvel-cli/auth/pkce.h"
#include "platform/fs/files.h"
#include "platform/http/url.h"
#include "platform/process/pipe.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace orvel::auth {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::RecordedRequest;
using platform::testing::TempDir;
using namespace std::chrono_literals;

// Default token answer. Tests check its merchant id "4" in the result and its access token "A1" in
// the stored file.
const char kToken[] =
    R"({"code":0,"data":{"access_token":"A1","refresh_token":"R1","expires_in":7200,"merchant_id":"4","project_id":"34"}})";

// Splits the raw query on '&' and then on '=', and returns the unescaped value of the first pair
// whose name matches. It returns "" when the URL does not parse, the key is absent or unescaping
// fails. Example: for "?a=1&state=s%20t" and key "state" it returns "s t".
std::string QueryParam(const std::string& url, const std::string& key) {
  auto parsed = platform::http::ParseUrl(url);
  if (!parsed.ok()) return "";
  std::string_view q = parsed->raw_query;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? "" : q.substr(amp + 1);
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key) return platform::http::Unescape(pair.substr(eq + 1), true).value_or("");
  }
  return "";
}

// Plays the browser: follows the redirect URI of a sign-in page URL.
int Redirect(const std::string& auth_url, const std::string& query, const std::string& path = "/oauth/callback") {
  // The redirect_uri is the callback server's loopback URL, so host and port come from it. `path`
  // can be changed to reach other paths, as the stray /favicon.ico request does. The return value
  // is -1 when no response arrives.
  auto redirect = platform::http::ParseUrl(QueryParam(auth_url, "redirect_uri"));
  httplib::Client browser(redirect->host, std::stoi(redirect->port));
  auto res = browser.Get(path + "?" + query);
  return res ? res->status : -1;
}

// Output that the test can watch from another thread.
class WatchedOutput : public std::streambuf {
 public:
  // The predicate runs under the lock, so text written before the call also counts. Returns false
  // when the timeout passes first.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return text_.find(text) != std::string::npos; });
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }

 protected:
  // Each write is appended under the lock and wakes every WaitFor.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mu_);
    text_.append(s, static_cast<size_t>(n));
    cv_.notify_all();
    return n;
  }
  // Single characters go through xsputn, so they reach waiters as well. EOF writes nothing.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      char ch = static_cast<char>(c);
      xsputn(&ch, 1);
    }
    return c;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
};

class LoginTest : public ::testing::Test {
 protected:
  // Device login is off by default, so server_ sees no device start and the token exchange is its
  // first request. The open_browser hook records the page URL and then runs browser_ when a test
  // set one.
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    server_.Respond("POST", "/api/orvel_cli/auth/token", FakeResponse::Json(kToken));
    server_.Respond("POST", "/api/orvel_cli/auth/logout", FakeResponse::Json("{}"));
    // Records the state Login sent so that device poll answers can echo it back. An echo with any
    // other state would be refused.
    server_.Handle("POST", "/api/orvel_cli/auth/device/start", [this](const RecordedRequest& r) {
      std::lock_guard<std::mutex> lock(mu_);
      device_state_ = nlohmann::json::parse(r.body).value("state", "");
      return FakeResponse::Json(R"({"code":0,"data":{"login_id":"L1","user_code":"UC","interval":1}})");
    });
    options_.out = &out_;
    options_.device_login = false;
    options_.open_browser = [this](const std::string& url) {
      auth_url_ = url;
      if (browser_) browser_(url);
      return platform::OkStatus();
    };
    // A platform interval of 1 becomes 10 ms between polls.
    options_.poll_second = 10ms;
  }
  void TearDown() override { ::setenv("HOME", old_home_.c_str(), 1); }

  // The trailing "//" on the frontend base tests that the page URL joins as ".../base/cli-auth".
  // New credentials are stored under "aws:prod".
  AuthorizedClient Make() {
    Config config;
    config.api_base_url = server_.Url("/api");
    config.frontend_base_url = "https://console.example/base//";
    config.client_id = "orvel-cli";
    config.creds_key = "aws:prod";
    return std::move(*MakeAuthorizedClient(config));
  }

  // Builds a fresh client for each call. The default context has no deadline and is never
  // cancelled.
  platform::Result<LoginResult> Run(const platform::cancel::Context& ctx = {}) {
    AuthorizedClient client = Make();
    return Login(client, ctx, options_);
  }

  TempDir home_;
  std::string old_home_;
  WatchedOutput watched_;
  // Declared after watched_, so the buffer exists before the stream that writes into it.
  std::ostream out_{&watched_};
  LoginOptions options_;
  std::string auth_url_;
  // Runs inside open_browser with the sign-in page URL. Its Redirect calls block until the
  // callback server answers them.
  std::function<void(const std::string&)> browser_;
  std::mutex mu_;
  std::string device_state_;  // guarded by mu_
  // Last: its handler threads stop before what they use is destroyed.
  FakeHttpServer server_;
};

// Two sessions are stored beforehand. The one under the client's own key is revoked at server_,
// and the other is revoked at the server that session_api_base names for it.
TEST_F(LoginTest, LoopbackRouteIgnoresStrayRequestsAndReplacesStoredSessions) {
  FakeHttpServer other;
  other.Respond("POST", "/gcp/orvel_cli/auth/logout", FakeResponse::Json("{}"));
  Credentials old_own, old_gcp;
  old_own.access_token = "a0";
  old_own.refresh_token = "r0";
  old_gcp.access_token = "g0";
  old_gcp.refresh_token = "g-r";
  ASSERT_TRUE(
      FileStore(home_.Join(".orvel-cli/auth.json")).WriteAll({{"aws:prod", old_own}, {"gcp:test", old_gcp}}).ok());
  options_.session_api_base = [&](const std::string& key) { return key == "gcp:test" ? other.Url("/gcp") : ""; };

  int stray_path = 0, stray_state = 0, accepted = 0;
  browser_ = [&](const std::string& url) {
    const std::string state = QueryParam(url, "state");
    // A wrong path gets 404 and a forged state gets 400. Neither ends the sign-in, so the third
    // redirect with the real state still succeeds.
    stray_path = Redirect(url, "code=x&state=" + state, "/favicon.ico");
    stray_state = Redirect(url, "code=evil&state=forged");
    accepted = Redirect(url, "code=C1&state=" + state);
  };
  auto result = Run();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(stray_path, 404);
  EXPECT_EQ(stray_state, 400);
  EXPECT_EQ(accepted, 200);
  EXPECT_EQ(result->auth_path, "localhost_callback");
  EXPECT_EQ(result->credentials.initial_merchant_id, "4");

  // The sign-in page carries the PKCE challenge of the verifier sent with the code.
  const RecordedRequest token = server_.request(0);
  auto body = nlohmann::json::parse(token.body);
  EXPECT_EQ(body["code"], "C1");
  EXPECT_EQ(body["grant_type"], "authorization_code");
  // The verifier sent with the code is 86 characters long, and the page's code_challenge must be
  // PkceChallenge of that same verifier.
  EXPECT_EQ(body["code_verifier"].get<std::string>().size(), 86u);
  EXPECT_EQ(QueryParam(auth_url_, "code_challenge"), PkceChallenge(body["code_verifier"].get<std::string>()));
  EXPECT_EQ(QueryParam(auth_url_, "client_name"), "orvel-cli");
  // This is a prefix check. client_name comes first because the query keys are sorted, and the
  // base's double slash has been collapsed.
  EXPECT_EQ(auth_url_.rfind("https://console.example/base/cli-auth?client_name=orvel-cli&code_challenge=", 0), 0u)
      << auth_url_;

  auto stored = FileStore(home_.Join(".orvel-cli/auth.json")).ReadAll();
  ASSERT_TRUE(stored.ok());
  // The new credentials replaced the whole file, so "gcp:test" is gone even though its revocation
  // went elsewhere.
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->at("aws:prod").access_token, "A1");
  ASSERT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(server_.request(1).body, R"({"refresh_token":"r0"})");
  ASSERT_EQ(other.request_count(), 1u);
  EXPECT_EQ(other.request(0).body, R"({"refresh_token":"g-r"})");
}

// With no_browser set, only the device route can deliver. The " Approved " status, with its spaces
// and capital letter, still counts as approval.
TEST_F(LoginTest, DeviceRouteCompletesWithoutBrowser) {
  options_.device_login = true;
  options_.no_browser = true;
  // A pending answer is queued ahead of the approving handler, so a pending status must not end
  // the device route.
  server_.Enqueue("GET", "/api/orvel_cli/auth/device/poll",
                  FakeResponse::Json(R"({"code":0,"data":{"status":"pending"}})"));
  server_.Handle("GET", "/api/orvel_cli/auth/device/poll", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    // The poll carries the login id from the start answer and a wait of 25.
    EXPECT_EQ(r.query, "login_id=L1&wait=25");
    return FakeResponse::Json(R"({"code":0,"data":{"status":" Approved ","code":"D1","state":")" + device_state_ +
                              R"("}})");
  });
  auto result = Run();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->auth_path, "device_poll");
  EXPECT_NE(watched_.text().find("临时登录码: UC\n"), std::string::npos);
  EXPECT_NE(watched_.text().find("Browser auto-open is disabled.\n"), std::string::npos);
  EXPECT_NE(watched_.text().find("等待浏览器完成登录，最长等待 2m0s\n"), std::string::npos);
}

// The start answer gives the largest 64-bit expires_in and interval. The announced wait shows up
// as 24h0m0s, not as an overflowed value.
TEST_F(LoginTest, HugeDeviceNumbersAreClamped) {
  options_.device_login = true;
  options_.no_browser = true;
  server_.Handle("POST", "/api/orvel_cli/auth/device/start", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    device_state_ = nlohmann::json::parse(r.body).value("state", "");
    return FakeResponse::Json(R"({"code":0,"data":{"login_id":"L1","user_code":"UC",)"
                              R"("expires_in":9223372036854775807,"interval":9223372036854775807}})");
  });
  server_.Handle("GET", "/api/orvel_cli/auth/device/poll", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(mu_);
    return FakeResponse::Json(R"({"code":0,"data":{"status":"approved","code":"D1","state":")" + device_state_ +
                              R"("}})");
  });
  auto result = Run();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_NE(watched_.text().find("等待浏览器完成登录，最长等待 24h0m0s\n"), std::string::npos) << watched_.text();
}

// Each case fails through exactly one route. For the device cases no_browser is true, so browser_,
// which would append the null c.browser, is never called.
TEST_F(LoginTest, RouteFailures) {
  struct Case {
    const char* name;
    bool device;
    const char* poll;     // device poll answer
    const char* browser;  // callback query after "state=<state>&"
    const char* error;
  };
  // The denied status appears verbatim after "device login" together with its trailing space,
  // while an error field, when present, replaces the status in the message.
  const Case cases[] = {
      {"device denied", true, R"({"code":0,"data":{"status":"DENIED "}})", nullptr,
       "[AUTH_LOGIN_FAILED] 授权失败: device login DENIED "},
      {"device expired with reason", true, R"({"code":0,"data":{"status":"expired","error":"too late"}})", nullptr,
       "[AUTH_LOGIN_FAILED] 授权失败: too late"},
      {"browser error", false, nullptr, "error=access_denied", "[AUTH_LOGIN_FAILED] 授权失败: access_denied"},
      {"no code", false, nullptr, "code=", "[AUTH_CODE_MISSING] OAuth 回调缺少授权码"},
  };
  for (const Case& c : cases) {
    if (c.poll != nullptr) server_.Respond("GET", "/api/orvel_cli/auth/device/poll", FakeResponse::Json(c.poll));
    options_.device_login = c.device;
    options_.no_browser = c.browser == nullptr;
    int status = 0;
    browser_ = [&](const std::string& url) {
      status = Redirect(url, "state=" + QueryParam(url, "state") + "&" + c.browser);
    };
    auto result = Run();
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().text(), c.error) << c.name;
    // Only the browser error case checks what the browser was told. An error redirect gets 400
    // even though it ends the sign-in.
    if (c.browser != nullptr && std::string(c.browser).rfind("error=", 0) == 0) {
      EXPECT_EQ(status, 400);
    }
  }
}

// The prompt cases wait out a one-second sign-in wait first.
TEST_F(LoginTest, ManualCodePrompt) {
  struct Case {
    const char* name;
    std::string input;  // "<state>" is replaced by the sign-in's state; nullopt-like "EOF" closes input
    const char* error;
  };
  const Case cases[] = {
      {"typed", "<state>\nC9\n", ""},
      {"empty state", "\n", "[INP_MISSING] state cannot be empty"},
      {"empty code", "<state>\n \n", "[INP_MISSING] authorization code cannot be empty"},
      {"end of input", "", "read state: EOF"},
      {"wrong state", "other\nC9\n", "[AUTH_STATE_MISMATCH] OAuth 回调 state 不匹配，请重试"},
  };
  // A one-second wait with no redirect sends Login to the prompt, which reads the state and then
  // the code from the pipe.
  for (const Case& c : cases) {
    auto pipe = platform::process::MakePipe();
    ASSERT_TRUE(pipe.ok());
    options_.input_fd = pipe->read.get();
    options_.wait = 1s;
    browser_ = [&](const std::string& url) {
      std::string input = c.input;
      // Seven is the length of "<state>".
      if (size_t at = input.find("<state>"); at != std::string::npos) input.replace(at, 7, QueryParam(url, "state"));
      ASSERT_TRUE(platform::process::WriteAll(pipe->write.get(), input).ok());
      // Closing the write end makes reads past the written input see EOF. That is how the
      // empty-input case gets "read state: EOF".
      pipe->write.reset();
    };
    auto result = Run();
    if (*c.error == '\0') {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().text();
      EXPECT_EQ(result->auth_path, "manual_code");
      // The typed case runs first, when auth.json holds no sessions, so no logout follows and the
      // last request is the exchange of the pasted code.
      EXPECT_EQ(nlohmann::json::parse(server_.requests().back().body)["code"], "C9");
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().text(), c.error) << c.name;
    }
  }
  // The message names the wait through FormatWait, so 1s prints as "1s".
  EXPECT_NE(watched_.text().find(
                "\n在 1s 内未收到浏览器授权结果。\n如果浏览器页面显示了 state 和授权码，请在下方粘贴。\nState: "),
            std::string::npos);
}

// The pipe is never written or closed. Login can only return because a redirect that arrives while
// the prompt waits still wins the sign-in.
TEST_F(LoginTest, RedirectDuringThePromptCompletesTheSignIn) {
  auto pipe = platform::process::MakePipe();
  ASSERT_TRUE(pipe.ok());
  options_.input_fd = pipe->read.get();
  options_.wait = 1s;
  std::thread late_browser([&] {
    ASSERT_TRUE(watched_.WaitFor("State: "));
    EXPECT_EQ(Redirect(auth_url_, "code=C2&state=" + QueryParam(auth_url_, "state")), 200);
  });
  auto result = Run();
  late_browser.join();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result->auth_path, "localhost_callback");
}

// The cancellation comes while the prompt blocks on input. The sign-in must end without creating
// auth.json.
TEST_F(LoginTest, InterruptAtThePromptEndsTheSignIn) {
  auto pipe = platform::process::MakePipe();
  ASSERT_TRUE(pipe.ok());
  options_.input_fd = pipe->read.get();
  options_.wait = 1s;
  auto [ctx, cancel] = platform::cancel::WithCancel(platform::cancel::Background());
  std::thread ctrl_c([&, cancel = cancel] {
    ASSERT_TRUE(watched_.WaitFor("State: "));
    cancel();
  });
  auto result = Run(ctx);
  ctrl_c.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(),
            "[AUTH_LOGIN_INTERRUPTED] 登录已中断：等待授权时收到中断信号 (Ctrl-C 或 SIGTERM)，本地凭证未改动");
  EXPECT_FALSE(platform::fs::ReadFile(home_.Join(".orvel-cli/auth.json")).ok());
}

// Ctrl-C or SIGTERM while the platform answers the code exchange: the code is
// spent as the platform reads the request, so its answer is still awaited.
// A new session is stored (and Login succeeds, the caller telling the stop);
// a refused exchange leaves auth.json as it was and says both what happened
// and why. Either way the sessions stored before stay unrevoked.
TEST_F(LoginTest, AStopDuringTheCodeExchangeAwaitsItsAnswer) {
  // Each case starts from one stored session "r0" and a token handler that stalls until the test
  // has cancelled the context.
  struct Case {
    const char* name;
    FakeResponse answer;
    const char* error;  // nullptr: signed in
  };
  const Case cases[] = {
      {"answered", FakeResponse::Json(kToken), nullptr},
      {"refused", FakeResponse::Text("code already used", 400),
       "[AUTH_LOGIN_INTERRUPTED] 登录已中断：换取 token 时收到中断信号 (Ctrl-C 或 SIGTERM)，本地凭证未改动: "
       "[NET_API_ERROR] method=POST host=127.0.0.1:{port} path=/api/orvel_cli/auth/token HTTP 400: code already "
       "used"},
  };
  for (const Case& c : cases) {
    Credentials old;
    old.access_token = "a0";
    old.refresh_token = "r0";
    ASSERT_TRUE(FileStore(home_.Join(".orvel-cli/auth.json")).WriteAll({{"aws:prod", old}}).ok());
    auto gate = std::make_shared<platform::testing::StallGate>();
    // The five-minute stall is only an upper bound. Release normally ends it right after stop().
    server_.Handle("POST", "/api/orvel_cli/auth/token", [gate, answer = c.answer](const RecordedRequest&) {
      gate->Stall(std::chrono::minutes(5));
      return answer;
    });
    const size_t before = server_.request_count();
    browser_ = [&](const std::string& url) { Redirect(url, "code=C1&state=" + QueryParam(url, "state")); };
    auto [ctx, stop] = platform::cancel::WithCancel(platform::cancel::Background());
    // The order matters: the cancel happens only after the token request has reached the server,
    // and the answer is released only after the cancel.
    std::thread ctrl_c([&, stop = stop] {
      ASSERT_TRUE(gate->WaitStalled());
      stop();
      gate->Release();
    });
    auto result = Run(ctx);
    ctrl_c.join();
    EXPECT_TRUE(Stopped(ctx)) << c.name;
    auto stored = FileStore(home_.Join(".orvel-cli/auth.json")).Load("aws:prod");
    ASSERT_TRUE(stored.ok()) << c.name;
    if (c.error == nullptr) {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().text();
      EXPECT_EQ(stored->access_token, "A1") << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      std::string error = c.error;
      // The fake server picks its port, so the expected API error is completed at run time.
      error.replace(error.find("{port}"), 6, std::to_string(server_.port()));
      EXPECT_EQ(result.error().text(), error) << c.name;
      EXPECT_EQ(stored->access_token, "a0") << c.name;
    }
    // Exactly one new request, the exchange, reaches server_. A stop during the exchange never
    // revokes the session stored before, whether the exchange succeeds or fails.
    EXPECT_EQ(server_.request_count(), before + 1) << c.name << ": no revocation";
  }
}

// The sign-in's own time limit is a time-out, not an interruption.
TEST_F(LoginTest, TheTimeLimitEndsTheWaitAsATimeout) {
  options_.device_login = true;
  // A zero timeout has already passed when Login starts, even with the device poll thread started.
  // The result is a timeout, not an interruption, because the context expired rather than being
  // cancelled.
  auto [ctx, cancel] = platform::cancel::WithTimeout(platform::cancel::Background(), 0s);
  platform::cancel::CancelScope scope(cancel);
  auto result = Run(ctx);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "[AUTH_LOGIN_TIMEOUT] 等待 OAuth 回调超时: context deadline exceeded");
  EXPECT_FALSE(platform::fs::ReadFile(home_.Join(".orvel-cli/auth.json")).ok());
}

TEST(CallbackServerTest, LoopbackOnly) {
  EXPECT_EQ(CallbackServer::Listen("10.0.0.1").error().text(),
            "listen for OAuth callback: 10.0.0.1 is not a loopback address");
  auto v4 = CallbackServer::Listen("");
  ASSERT_TRUE(v4.ok());
  EXPECT_EQ((*v4)->redirect_uri().rfind("http://127.0.0.1:", 0), 0u);
  auto v6 = CallbackServer::Listen("::1");
  if (!v6.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_EQ((*v6)->redirect_uri().rfind("http://[::1]:", 0), 0u);
  // "/oauth/callback" is 15 characters long, so this compares the URI's last 15 characters with
  // it.
  EXPECT_EQ((*v6)->redirect_uri().substr((*v6)->redirect_uri().size() - 15), "/oauth/callback");
}

// Whole minutes and hours still print their zero parts, while times under a minute print seconds
// only.
TEST(FormatWaitTest, Durations) {
  EXPECT_EQ(FormatWait(120s), "2m0s");
  EXPECT_EQ(FormatWait(900s), "15m0s");
  EXPECT_EQ(FormatWait(3600s), "1h0m0s");
  EXPECT_EQ(FormatWait(45s), "45s");
}

}  // namespace
}  // namespace orvel::auth
