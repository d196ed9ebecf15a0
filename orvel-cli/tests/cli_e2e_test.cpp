// End-to-end tests: the built orvel-cli against a fake data platform on
// 127.0.0.1, with a temporary HOME whose config.json points an environment
// without presets ("aws/e2e") at the fake.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/testing/fake_device_sign_in.h"
#include "orvel-cli/testing/token_expiry.h"
#include "platform/fs/files.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace {

using orvel::testing::ExpiryIn;
using platform::testing::BuiltProgram;
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::ModeOf;
using platform::testing::ProgramOptions;
using platform::testing::ProgramResult;
using platform::testing::ProgramSession;
using platform::testing::RecordedRequest;
using platform::testing::RunProgram;
using platform::testing::TempDir;

const char kToken[] = R"({"code":0,"data":{"access_token":"A1","refresh_token":"R1","expires_in":7200,
  "merchant_id":"4","project_id":"34","user_info":{"id":1024,"name":"ann"}}})";

extern "C" char** environ;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char kInterrupted[] = "Error: [CMD_INTERRUPTED] 命令已中断：执行中收到中断信号 (Ctrl-C 或 SIGTERM)，未执行完毕";

// Waits until process `pid` has taken `sig` off its pending signals (its
// signal watch reads them), the event after which its stop is under way; a
// process that has ended has taken it too. False after `limit`, which only
// keeps a broken test from hanging.
bool WaitSignalTaken(pid_t pid, int sig, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const uint64_t bit = uint64_t{1} << (sig - 1);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    auto status = platform::fs::ReadFile("/proc/" + std::to_string(pid) + "/status");
    if (!status.ok()) return true;
    bool pending = false;
    for (const char* field : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
      const size_t at = status->find(field);
      if (at != std::string::npos && (std::stoull(status->substr(at + 9, 16), nullptr, 16) & bit) != 0) pending = true;
    }
    if (!pending) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Holds a stalled answer of the fake platform until the test releases it,
// and releases it on every way out of the test.
struct HeldAnswer {
  std::shared_ptr<platform::testing::StallGate> gate = std::make_shared<platform::testing::StallGate>();
  HeldAnswer() = default;
  HeldAnswer(const HeldAnswer&) = delete;
  HeldAnswer& operator=(const HeldAnswer&) = delete;
  ~HeldAnswer() { gate->Release(); }
  // A handler that holds the request until released, then answers `reply`.
  platform::testing::FakeHandler Then(platform::testing::FakeReply reply) const {
    return [gate = gate, reply = std::move(reply)](const RecordedRequest&) {
      gate->Stall(std::chrono::minutes(5));
      return reply;
    };
  }
};

// The platform's side of renewals: a platform that rotates refresh tokens
// (each works once, a new one comes with each answer) or keeps them (the
// first works for ever). Shared with the fake server's handler threads.
struct RenewalIssuer {
  explicit RenewalIssuer(bool rotating) : rotating(rotating) {}

  // The answer to a renewal request: new tokens A<n> (and R<n> when
  // rotating) for the current refresh token, 401 for any other.
  FakeResponse Renew(const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu);
    if (nlohmann::json::parse(r.body).value("refresh_token", "") != current) {
      return FakeResponse::Text("unknown refresh token", 401);
    }
    const std::string n = std::to_string(++issued);
    nlohmann::json data = {{"access_token", "A" + n}, {"expires_in", 7200}};
    if (rotating) {
      current = "R" + n;
      data["refresh_token"] = current;
    }
    return FakeResponse::Json(nlohmann::json{{"code", 0}, {"data", data}}.dump());
  }

  const bool rotating;
  std::mutex mu;
  std::string current = "R0";  // guarded by mu
  int issued = 0;              // guarded by mu
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteConfig(server_.base_url());
    device_.Serve(server_);
    server_.Respond("POST", "/api/orvel_cli/auth/token", FakeResponse::Json(kToken));
    server_.Respond(
        "POST", "/api/orvel_cli/auth/refresh",
        FakeResponse::Json(R"({"code":0,"data":{"access_token":"A2","refresh_token":"R2","expires_in":7200}})"));
    server_.Respond("POST", "/api/orvel_cli/auth/logout", FakeResponse::Json(R"({"code":0})"));
    server_.Respond("GET", "/api/orvel_cli/list_merchant",
                    FakeResponse::Json(R"({"code":0,"data":[{"id":"4","name":"Shop"},{"id":"5","name":"Mall"}]})"));
    server_.Handle("GET", "/api/orvel_cli/list_project", [](const RecordedRequest& r) {
      if (r.Param("merchant_id") == "5") return FakeResponse::Json(R"({"code":0,"data":[{"id":"50","name":"Five"}]})");
      return FakeResponse::Json(R"({"code":0,"data":[{"id":"35","name":"Other"},{"id":"34","name":"Game"}]})");
    });
    server_.Respond("GET", "/api/orvel_cli/list_platform",
                    FakeResponse::Json(R"({"code":0,"data":[{"id":"p1","name":"iOS"},{"id":"p2"}]})"));
  }

  void WriteConfig(const std::string& url) {
    home_.WriteFile(
        ".orvel-cli/config.json",
        R"({"current":{"cloud":"aws","env":"e2e"},"clouds":{"aws":{"envs":{"e2e":{"url":")" + url + R"("}}}}})");
  }

  void WriteToken(int seconds_left, const std::string& refresh) {
    nlohmann::json entry = {{"access_token", "A0"},
                            {"access_token_expiry", ExpiryIn(std::chrono::seconds(seconds_left))}};
    if (!refresh.empty()) entry["refresh_token"] = refresh;
    home_.WriteFile(".orvel-cli/auth.json", nlohmann::json{{"aws:e2e", entry}}.dump());
  }

  ProgramResult Run(const std::vector<std::string>& args) {
    ProgramOptions opts;
    opts.home = home_.path();
    opts.env["PATH"] = platform::testing::PathWith(bin_.path());
    return RunProgram(BuiltProgram("orvel-cli"), args, opts);
  }

  // Merchant 4 (Shop, project 34 Game) current, so that project commands run.
  void WriteSelectedConfig() {
    home_.WriteFile(".orvel-cli/config.json",
                    R"({"current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"},"clouds":{"aws":{"envs":)"
                    R"({"e2e":{"url":")" +
                        server_.base_url() +
                        R"(","current_merchant":"4","merchants":{"4":{"id":"4","name":"Shop","current_project":"34",)"
                        R"("projects":{"34":{"id":"34","name":"Game"}}}}}}}}})");
  }

  // How orvel-cli ended with one of its standard streams (`closed_fd`, 1 or
  // 2) a pipe whose reader had gone before it started, and what the other
  // stream received.
  struct ClosedPipeRun {
    int exit_code = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string other;
  };
  ClosedPipeRun RunWithClosedPipe(int closed_fd, const std::vector<std::string>& args) {
    ClosedPipeRun run;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return run;
    }
    ::close(ends[0]);
    const std::string other_path = home_.Join("other-stream.txt");
    const int other = ::open(other_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> words = {BuiltProgram("orvel-cli")};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env_words = {"HOME=" + home_.path()};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("HOME=", 0) != 0) env_words.emplace_back(*e);
    }
    auto pointers = [](std::vector<std::string>& from) {
      std::vector<char*> out;
      for (std::string& w : from) out.push_back(w.data());
      out.push_back(nullptr);
      return out;
    };
    std::vector<char*> argv = pointers(words), envp = pointers(env_words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], closed_fd);
    posix_spawn_file_actions_adddup2(&actions, other, 3 - closed_fd);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    ::close(other);
    if (spawned != 0) {
      ADD_FAILURE() << "spawn " << argv[0];
      return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.other = platform::fs::ReadFile(other_path).value_or("");
    return run;
  }

  // orvel-cli run by a shell with `redirect` (for example ">/dev/full").
  ProgramResult RunRedirected(const std::string& redirect, const std::vector<std::string>& args) {
    std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" " + redirect, BuiltProgram("orvel-cli")};
    words.insert(words.end(), args.begin(), args.end());
    ProgramOptions opts;
    opts.home = home_.path();
    return RunProgram("/bin/sh", words, opts);
  }

  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  nlohmann::json Config() const {
    return nlohmann::json::parse(platform::fs::ReadFile(home_.Join(".orvel-cli/config.json")).value_or("{}"));
  }

  TempDir home_;
  TempDir bin_;  // fake outside programs
  // The fake's handlers use these: they are declared before it, so they are
  // destroyed only after its threads have stopped.
  orvel::testing::FakeDeviceSignIn device_;  // before server_, whose handlers use it
  FakeHttpServer server_;
};

TEST_F(CliTest, HelpVersionAndUnknownInput) {
  ProgramResult help = Run({});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.stdout_text.rfind("Orvel cli 工具\n\nUsage:\n  orvel-cli [command]\n", 0), 0u) << help.stdout_text;
  EXPECT_EQ(Run({"--help"}).stdout_text, help.stdout_text);
  EXPECT_EQ(Run({"help"}).stdout_text, help.stdout_text);

  ProgramResult version = Run({"version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.stdout_text.rfind("Version: ", 0), 0u);
  EXPECT_TRUE(Contains(version.stdout_text, "\nBuildTime: ") && Contains(version.stdout_text, "\nGitRev: "));
  EXPECT_EQ(std::count(version.stdout_text.begin(), version.stdout_text.end(), '\n'), 3);

  ProgramResult unknown = Run({"completion"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.stderr_text,
            "Error: unknown command \"completion\" for \"orvel-cli\"\nRun 'orvel-cli --help' for usage.\n");
  ProgramResult flag = Run({"auth", "status", "--bogus"});
  EXPECT_EQ(flag.exit_code, 1);
  EXPECT_EQ(flag.stderr_text.rfind("Error: unknown flag: --bogus\nUsage:\n  orvel-cli auth status [flags]\n", 0), 0u);
  ProgramResult help_topic = Run({"help", "nope"});
  EXPECT_EQ(help_topic.exit_code, 1);
  EXPECT_TRUE(Contains(help_topic.stderr_text, "Error: unknown command \"nope\" for \"orvel-cli\"\n"));
  EXPECT_TRUE(Contains(help_topic.stderr_text, "Usage:\n  orvel-cli help [command] [flags]\n"));
  EXPECT_EQ(Run({"help", "auth"}).stdout_text, Run({"auth"}).stdout_text);
}

TEST_F(CliTest, DeviceCodeSignInStatusAndLogout) {
  // The configuration lives elsewhere (--config), so ~/.orvel-cli is made by
  // the sign-in itself.
  const std::string seed =
      home_.WriteFile("seed/config.json", *platform::fs::ReadFile(home_.Join(".orvel-cli/config.json")));
  ::unlink(home_.Join(".orvel-cli/config.json").c_str());
  ::rmdir(home_.Join(".orvel-cli").c_str());
  ProgramResult login = Run({"auth", "login", "--no-browser", "--config", seed});
  ASSERT_EQ(login.exit_code, 0) << login.stdout_text << login.stderr_text;
  EXPECT_TRUE(Contains(login.stdout_text, "Cloud: aws\nEnv: e2e\n认证地址: " + server_.base_url() + "\n"));
  EXPECT_TRUE(Contains(login.stdout_text, "临时登录码: UC-1\n"));
  EXPECT_TRUE(Contains(login.stdout_text,
                       "登录成功，Cloud: aws, Env: e2e\n当前用户: ann\n当前 merchant: Shop\n当前 project: Game\n"))
      << login.stdout_text;
  EXPECT_EQ(ModeOf(home_.Join(".orvel-cli")), 0700u);
  EXPECT_EQ(ModeOf(seed), 0600u);
  EXPECT_EQ(ModeOf(home_.Join(".orvel-cli/auth.json")), 0600u);
  nlohmann::json config = nlohmann::json::parse(*platform::fs::ReadFile(seed));
  EXPECT_EQ(config["user"], (nlohmann::json{{"id", "1024"}, {"name", "ann"}}));
  EXPECT_EQ(config["current"]["merchant"], "4");
  EXPECT_EQ(config["current"]["project"], "34");

  ProgramResult status = Run({"auth", "status", "--config", seed});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_EQ(status.stdout_text.rfind("已登录\n当前用户: ann\nCloud: aws, Env: e2e\nAccess token 过期时间: ", 0), 0u)
      << status.stdout_text;

  ProgramResult logout = Run({"auth", "logout", "--config", seed});
  EXPECT_EQ(logout.stdout_text, "本地凭证已删除\n");
  EXPECT_EQ(server_.requests().back().body, R"({"refresh_token":"R1"})");
  EXPECT_EQ(Run({"auth", "logout", "--config", seed}).stdout_text, "本地凭证已删除\n");
  ::unlink(home_.Join(".orvel-cli/auth.json").c_str());
  EXPECT_EQ(Run({"auth", "logout", "--config", seed}).stdout_text, "未找到本地凭证\n");
  ProgramResult signed_out = Run({"auth", "status", "--config", seed});
  EXPECT_EQ(signed_out.stdout_text, "未登录\n当前 cloud: aws, env: e2e\n");
  EXPECT_EQ(signed_out.exit_code, 0);
}

TEST_F(CliTest, LoopbackSignInThroughTheBrowser) {
  // The "browser" follows the page's redirect URI with a code and the state.
  platform::testing::WriteScript(bin_.path(), "open", R"(#!/usr/bin/env python3
import sys, urllib.parse, urllib.request
q = urllib.parse.parse_qs(urllib.parse.urlparse(sys.argv[1]).query)
open(")" + home_.Join("opened.txt") + R"(", "w").write(sys.argv[1])
target = q["redirect_uri"][0] + "?" + urllib.parse.urlencode({"code": "B1", "state": q["state"][0]})
urllib.request.urlopen(target).read()
)");
  server_.Respond("POST", "/api/orvel_cli/auth/device/start", FakeResponse::Text("busy", 503));
  ProgramResult login = Run({"auth", "login"});
  ASSERT_EQ(login.exit_code, 0) << login.stdout_text << login.stderr_text;
  EXPECT_TRUE(
      Contains(login.stderr_text, "[auth] device login start failed, falling back to localhost callback only: "));
  EXPECT_FALSE(Contains(login.stdout_text, "临时登录码"));
  std::string opened = platform::fs::ReadFile(home_.Join("opened.txt")).value_or("");
  EXPECT_EQ(opened.rfind(server_.base_url() + "/cli-auth?client_name=orvel-cli&code_challenge=", 0), 0u) << opened;
  EXPECT_FALSE(Contains(opened, "device_login_id"));
  auto token_request = server_.requests();
  auto token = std::find_if(token_request.begin(), token_request.end(),
                            [](const RecordedRequest& r) { return r.path == "/api/orvel_cli/auth/token"; });
  ASSERT_NE(token, token_request.end());
  EXPECT_EQ(nlohmann::json::parse(token->body)["code"], "B1");
}

// A redirect of another sign-in (an old tab) is refused without ending this
// one, and the terminal says so at once, once.
TEST_F(CliTest, StaleCallbackIsToldAndTheSignInGoesOn) {
  platform::testing::WriteScript(bin_.path(), "open", R"(#!/usr/bin/env python3
import sys, urllib.error, urllib.parse, urllib.request
q = urllib.parse.parse_qs(urllib.parse.urlparse(sys.argv[1]).query)
base = q["redirect_uri"][0] + "?"
for stale in ("old-tab", "older-tab"):
    try:
        urllib.request.urlopen(base + urllib.parse.urlencode({"code": "X", "state": stale}))
    except urllib.error.HTTPError as e:
        open(")" + home_.Join("stale.txt") + R"(", "a").write("%d %s" % (e.code, e.read().decode()))
urllib.request.urlopen(base + urllib.parse.urlencode({"code": "B1", "state": q["state"][0]})).read()
)");
  server_.Respond("POST", "/api/orvel_cli/auth/device/start", FakeResponse::Text("busy", 503));
  ProgramResult login = Run({"auth", "login"});
  ASSERT_EQ(login.exit_code, 0) << login.stdout_text << login.stderr_text;
  const std::string warning = "[AUTH_STATE_MISMATCH] OAuth 回调 state 不匹配，请重试";
  const size_t first = login.stderr_text.find(warning);
  EXPECT_NE(first, std::string::npos) << login.stderr_text;
  EXPECT_EQ(login.stderr_text.find(warning, first + 1), std::string::npos) << "told once: " << login.stderr_text;
  EXPECT_TRUE(Contains(login.stdout_text, "登录成功，Cloud: aws, Env: e2e\n"));
  const std::string pages = platform::fs::ReadFile(home_.Join("stale.txt")).value_or("");
  EXPECT_EQ(pages.rfind("400 This sign-in link is out of date", 0), 0u) << pages;
  // The page says what the terminal says: this sign-in goes on.
  EXPECT_TRUE(Contains(pages, "still waiting for its current sign-in")) << pages;
  EXPECT_FALSE(Contains(pages, "again")) << pages;
}

TEST_F(CliTest, MissingBrowserDoesNotFailTheSignIn) {
  ProgramOptions opts;
  opts.home = home_.path();
  opts.env["PATH"] = bin_.path();  // no `open` anywhere
  ProgramResult login = RunProgram(BuiltProgram("orvel-cli"), {"auth", "login"}, opts);
  ASSERT_EQ(login.exit_code, 0) << login.stderr_text;
  EXPECT_TRUE(Contains(login.stdout_text, "Unable to open a browser automatically. Copy the URL above manually.\n"));
}

TEST_F(CliTest, TokenIsRenewedWhenLessThanAnHourRemains) {
  WriteToken(3000, "R0");
  ProgramResult list = Run({"--debug", "auth", "list_platform"});
  // No merchant yet: the selection comes from list_merchant first.
  EXPECT_EQ(list.exit_code, 1);
  ASSERT_EQ(Run({"auth", "list_merchant"}).exit_code, 0);
  EXPECT_EQ(Requests().front(), "POST /api/orvel_cli/auth/refresh");
  auto stored = nlohmann::json::parse(platform::fs::ReadFile(home_.Join(".orvel-cli/auth.json")).value_or("{}"));
  EXPECT_EQ(stored["aws:e2e"]["access_token"], "A2");
  EXPECT_EQ(server_.requests().back().Header("Authorization"), "Bearer A2");

  ProgramResult platforms = Run({"--debug", "auth", "list_platform"});
  EXPECT_EQ(platforms.stdout_text, "iOS (p1)\np2\n");
  EXPECT_TRUE(Contains(platforms.stderr_text, "[debug] GET /api/orvel_cli/list_platform response\n{\n  \"code\": 0,"));
  EXPECT_EQ(server_.requests().back().Header("Merchant-Id"), "4");
  const std::vector<std::string> requests = Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "POST /api/orvel_cli/auth/refresh"), 1);
}

TEST_F(CliTest, SwitchingMerchantAndProject) {
  WriteToken(7200, "R0");
  ProgramResult merchants = Run({"auth", "list_merchant"});
  EXPECT_EQ(merchants.stdout_text, "Shop (4) [current]\nMall (5)\n");
  nlohmann::json config = Config();
  EXPECT_EQ(config["current"]["project"], "34");  // the smallest project id after a sync

  ProgramResult to_mall = Run({"auth", "switch", "--merchant", "mall"});
  EXPECT_EQ(to_mall.stdout_text, "Switched: cloud=aws env=e2e\n当前 merchant: Mall\n当前 project: Five\n");
  ProgramResult back = Run({"auth", "switch", "--merchant", "4", "--project", "other"});
  EXPECT_EQ(back.stdout_text, "Switched: cloud=aws env=e2e\n当前 merchant: Shop\n当前 project: Other\n");
  EXPECT_EQ(Run({"auth", "switch"}).stdout_text, back.stdout_text);
  ProgramResult projects = Run({"auth", "list_project"});
  EXPECT_EQ(projects.stdout_text, "Other (35) [current]\nGame (34)\n");
  EXPECT_FALSE(server_.requests().back().headers.Has("Game-Id"));
  ProgramResult refreshed = Run({"auth", "refresh"});
  EXPECT_EQ(refreshed.stdout_text, "Context refreshed for cloud=aws env=e2e.\n");
}

TEST_F(CliTest, CodedErrors) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> args;
    std::string error_line;
  };
  const std::string closed = "http://127.0.0.1:1";
  const Case cases[] = {
      {"not signed in",
       [] {},
       {"auth", "refresh"},
       "Error: [AUTH_LOGIN_REQUIRED] 未登录或凭证无效，请先执行 auth login: credentials not found"},
      {"no merchant selected",
       [&] { WriteToken(7200, ""); },
       {"auth", "list_platform"},
       "Error: [CFG_MERCHANT_NOT_SELECTED] 当前 env 尚未选择 merchant，请执行 auth switch --merchant 选择 merchant"},
      {"unknown merchant id",
       [&] {
         ASSERT_EQ(Run({"auth", "list_merchant"}).exit_code, 0);
       },
       {"auth", "switch", "--merchant", "12"},
       "Error: [CFG_MERCHANT_NOT_FOUND] merchant 不存在: 12"},
      {"unknown project id",
       [] {},
       {"auth", "switch", "--merchant", "4", "--project", "99"},
       "Error: [CFG_PROJECT_NOT_FOUND] project 不存在: 99"},
      {"no address for the environment",
       [] {},
       {"auth", "login", "--cloud", "Azure", "--env", "dev"},
       "Error: 无法解析 cloud=\"azure\" env=\"dev\" 的认证地址，请在配置中设置 url"},
      {"expired and not renewable",
       [&] { WriteToken(-10, ""); },
       {"auth", "list_merchant"},
       "Error: [AUTH_TOKEN_EXPIRED] token 已过期，请执行 auth login 重新登录"},
      {"renewal refused",
       [&] {
         WriteToken(10, "R0");
         server_.Enqueue("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Text("nope", 400));
       },
       {"auth", "list_merchant"},
       "Error: [AUTH_REFRESH_FAILED] token 续期失败: [NET_API_ERROR] method=POST host=127.0.0.1:" +
           std::to_string(server_.port()) + " path=/api/orvel_cli/auth/refresh HTTP 400: nope"},
      {"refused twice",
       [&] {
         WriteToken(7200, "R0");
         server_.Enqueue("GET", "/api/orvel_cli/list_merchant",
                         FakeResponse::Json(R"({"code":40001,"msg":"expired"})"));
         server_.Enqueue("GET", "/api/orvel_cli/list_merchant",
                         FakeResponse::Json(R"({"code":40001,"msg":"expired"})"));
       },
       {"auth", "list_merchant"},
       "Error: [AUTH_TOKEN_EXPIRED] api error code=40001 msg=expired"},
      {"platform error",
       [&] { server_.Enqueue("GET", "/api/orvel_cli/list_merchant", FakeResponse::Text("", 502)); },
       {"auth", "list_merchant"},
       "Error: [NET_API_ERROR] method=GET host=127.0.0.1:" + std::to_string(server_.port()) +
           " path=/api/orvel_cli/list_merchant HTTP 502"},
      {"platform unreachable",
       [&] { WriteConfig(closed); },
       {"auth", "list_merchant"},
       "Error: [NET_TIMEOUT] request failed: "},
      {"device login denied",
       [&] {
         WriteConfig(server_.base_url());
         server_.Enqueue("GET", "/api/orvel_cli/auth/device/poll",
                         FakeResponse::Json(R"({"code":0,"data":{"status":"denied"}})"));
       },
       {"auth", "login", "--no-browser"},
       "Error: [AUTH_LOGIN_FAILED] 授权失败: device login denied"},
      {"state mismatch",
       [&] {
         server_.Enqueue("GET", "/api/orvel_cli/auth/device/poll",
                         FakeResponse::Json(R"({"code":0,"data":{"status":"approved","code":"x","state":"forged"}})"));
       },
       {"auth", "login", "--no-browser"},
       "Error: [AUTH_STATE_MISMATCH] OAuth 回调 state 不匹配，请重试"},
      {"no access token",
       [&] { server_.Enqueue("POST", "/api/orvel_cli/auth/token", FakeResponse::Json(R"({"code":0,"data":{}})")); },
       {"auth", "login", "--no-browser"},
       "Error: [AUTH_LOGIN_FAILED] token response did not include an access token"},
      {"listen host off loopback",
       [] {},
       {"auth", "login", "--no-browser", "--listen-host", "0.0.0.0"},
       "Error: listen for OAuth callback: 0.0.0.0 is not a loopback address"},
  };
  for (const Case& c : cases) {
    c.arrange();
    ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find(c.error_line), 0u) << c.name << ":\n" << r.stderr_text;
    EXPECT_TRUE(Contains(r.stderr_text, "\nUsage:\n")) << c.name;
  }
}

// A token the platform revoked before its stored expiry: every command that
// sends it renews once and asks again; a platform that refuses the new token
// too ends the command after that one renewal, with the code that asks for a
// new sign-in.
TEST_F(CliTest, RevokedTokenIsRenewedOnceByEveryCommand) {
  WriteSelectedConfig();
  auto keeps_refusing = std::make_shared<std::atomic<bool>>(false);
  auto answer = [keeps_refusing](std::string body) {
    return [keeps_refusing, body](const RecordedRequest& r) {
      if (r.Header("Authorization") == "Bearer A2" && !*keeps_refusing) return FakeResponse::Json(body);
      return FakeResponse::Text("token revoked", 401);
    };
  };
  server_.Handle("GET", "/api/orvel_cli/list_merchant", answer(R"({"code":0,"data":[{"id":"4","name":"Shop"}]})"));
  server_.Handle("GET", "/api/orvel_cli/list_project", answer(R"({"code":0,"data":[{"id":"34","name":"Game"}]})"));
  server_.Handle("GET", "/api/orvel_cli/list_platform", answer(R"({"code":0,"data":[{"id":"p1","name":"iOS"}]})"));
  server_.Handle("POST", "/api/orvel_cli/game_operation/custom_library/open_api",
                 answer(R"({"code":0,"data":{"granted":1}})"));
  struct Case {
    std::vector<std::string> args;
    std::string output;  // a line the command prints when it works
  };
  const Case cases[] = {
      {{"auth", "list_project"}, "Game (34) [current]\n"},
      {{"auth", "list_platform"}, "iOS (p1)\n"},
      {{"auth", "list_merchant"}, "Shop (4) [current]\n"},
      {{"game_operation", "call_func", "--code", "grant"}, "{\"granted\":1}\n"},
  };
  for (bool refusing : {false, true}) {
    *keeps_refusing = refusing;
    for (const Case& c : cases) {
      const std::string name = c.args.back() + (refusing ? " (keeps refusing)" : "");
      WriteToken(7200, "R0");
      const size_t before = server_.request_count();
      ProgramResult r = Run(c.args);
      const std::vector<std::string> sent = Requests();
      EXPECT_EQ(std::count(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(),
                           "POST /api/orvel_cli/auth/refresh"),
                1)
          << name;
      if (refusing) {
        EXPECT_EQ(r.exit_code, 1) << name;
        EXPECT_EQ(r.stderr_text.rfind("Error: [AUTH_TOKEN_EXPIRED] method=", 0), 0u) << name << ": " << r.stderr_text;
        EXPECT_TRUE(Contains(r.stderr_text, " HTTP 401: token revoked\n")) << name << ": " << r.stderr_text;
      } else {
        EXPECT_EQ(r.exit_code, 0) << name << ": " << r.stderr_text;
        EXPECT_TRUE(Contains(r.stdout_text, c.output)) << name << ": " << r.stdout_text;
        EXPECT_EQ(r.stderr_text, "") << name;
      }
    }
  }
}

// After the platform refused the refresh token, the refused token is never
// sent again: every command that needs the session says to sign in, as a
// signed-out one does, and sends nothing; `auth status` says 未登录. A new
// sign-in brings everything back. A renewal that failed for want of an
// answer (a busy platform) is no refusal: the next command renews and works.
TEST_F(CliTest, ARefusedRenewalNeedsASignInABusyPlatformDoesNot) {
  WriteSelectedConfig();
  server_.Handle("GET", "/api/orvel_cli/list_project", [](const RecordedRequest& r) {
    if (r.Header("Authorization") == "Bearer A0") return FakeResponse::Text("token revoked", 401);
    return FakeResponse::Json(R"({"code":0,"data":[{"id":"34","name":"Game"}]})");
  });
  server_.Respond("POST", "/api/orvel_cli/user_insight/user/list", FakeResponse::Json(R"({"code":0,"data":[]})"));

  WriteToken(7200, "R0");
  server_.Enqueue("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Text("busy", 503));
  ProgramResult busy = Run({"auth", "list_project"});
  EXPECT_EQ(busy.exit_code, 1);
  EXPECT_EQ(busy.stderr_text.rfind("Error: [AUTH_REFRESH_FAILED] token 续期失败: [NET_API_ERROR] ", 0), 0u)
      << busy.stderr_text;
  EXPECT_EQ(Run({"auth", "status"}).stdout_text.rfind("已登录\n", 0), 0u);
  ProgramResult retried = Run({"auth", "list_project"});
  EXPECT_EQ(retried.exit_code, 0) << retried.stderr_text;
  EXPECT_EQ(server_.requests().back().Header("Authorization"), "Bearer A2");

  WriteToken(7200, "R0");
  server_.Enqueue("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Text("refresh token revoked", 401));
  ProgramResult refused = Run({"auth", "list_project"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.stderr_text.rfind("Error: [AUTH_REFRESH_FAILED] token 续期失败: [AUTH_TOKEN_EXPIRED] ", 0), 0u)
      << refused.stderr_text;

  const size_t sent = server_.request_count();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"auth", "list_project"}, {"auth", "list_merchant"}, {"big_data", "user_list", "42"}}) {
    ProgramResult again = Run(args);
    EXPECT_EQ(again.exit_code, 1) << args[1];
    EXPECT_TRUE(Contains(again.stderr_text,
                         "Error: [AUTH_LOGIN_REQUIRED] 未登录或凭证无效，请先执行 auth login: "
                         "登录已失效：平台拒绝了续期 (refresh token)\n"))
        << args[1] << ": " << again.stderr_text;
  }
  ProgramResult status = Run({"auth", "status"});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_EQ(status.stdout_text,
            "未登录\n登录已失效：平台拒绝了续期 (refresh token)，请执行 auth login 重新登录\n"
            "当前 cloud: aws, env: e2e\n");
  EXPECT_EQ(server_.request_count(), sent);

  ProgramResult login = Run({"auth", "login", "--no-browser"});
  ASSERT_EQ(login.exit_code, 0) << login.stderr_text;
  EXPECT_EQ(Run({"auth", "status"}).stdout_text.rfind("已登录\n", 0), 0u);
  ProgramResult signed_in = Run({"auth", "list_project"});
  EXPECT_EQ(signed_in.exit_code, 0) << signed_in.stderr_text;
  EXPECT_EQ(server_.requests().back().Header("Authorization"), "Bearer A1");
}

// A reader that closed the pipe (`| head -1`) ends the command quietly, as a
// pipe's writer ends: by SIGPIPE (141 in a shell), with nothing on standard
// error. Output that cannot be written for another reason (a full disk, a
// closed descriptor) is still an error, and standard error's own reader
// going away changes no outcome.
TEST_F(CliTest, ClosedPipeEndsQuietlyOtherWriteFailuresDoNot) {
  WriteSelectedConfig();
  WriteToken(7200, "R0");
  server_.Respond("POST", "/api/orvel_cli/game_operation/custom_library/open_api",
                  FakeResponse::Json(R"({"code":0,"data":{"rows":")" + std::string(4 << 20, 'x') + "\"}}"));
  const std::vector<std::string> big = {"game_operation", "call_func", "--code", "grant"};
  {
    std::vector<std::string> words = {"-c", "\"$0\" \"$@\" | head -1; exit \"${PIPESTATUS[0]}\"",
                                      BuiltProgram("orvel-cli")};
    words.insert(words.end(), big.begin(), big.end());
    ProgramOptions opts;
    opts.home = home_.path();
    ProgramResult piped = RunProgram("/bin/bash", words, opts);
    EXPECT_EQ(piped.stdout_text, "Cloud:    aws\n");
    EXPECT_EQ(piped.stderr_text, "");
    EXPECT_EQ(piped.exit_code, 128 + SIGPIPE);
  }
  // Closed before anything was written: a short answer, a help page and a
  // failure after the banner end the same way.
  server_.Enqueue("POST", "/api/orvel_cli/game_operation/custom_library/open_api", FakeResponse::Text("", 502));
  const std::vector<std::vector<std::string>> commands = {{"auth", "list_platform"}, {"--help"}, big, big};
  for (const auto& args : commands) {
    ClosedPipeRun run = RunWithClosedPipe(1, args);
    EXPECT_EQ(run.signal, SIGPIPE) << args[0] << " exit " << run.exit_code;
    EXPECT_EQ(run.other, "") << args[0];
  }
  // A command that fails before it writes a thing meets no closed pipe: its
  // error is told.
  ClosedPipeRun unwritten = RunWithClosedPipe(1, {"auth", "switch", "--merchant", "99"});
  EXPECT_EQ(unwritten.exit_code, 1);
  EXPECT_EQ(unwritten.other.rfind("Error: [CFG_MERCHANT_NOT_FOUND] merchant 不存在: 99\n", 0), 0u) << unwritten.other;

  // A full disk and a closed standard output are errors.
  for (const std::string redirect : {">/dev/full", ">&-"}) {
    for (const auto& args : {std::vector<std::string>{"version"}, big}) {
      ProgramResult r = RunRedirected(redirect, args);
      EXPECT_EQ(r.exit_code, 1) << redirect << " " << args[0];
      EXPECT_EQ(r.stderr_text.rfind("Error: write output: stream failed\n", 0), 0u)
          << redirect << ": " << r.stderr_text;
    }
  }

  // Standard error closed, or its reader gone: the answer and the status are
  // those of the command.
  const ProgramResult plain = Run({"auth", "list_platform"});
  ASSERT_EQ(plain.exit_code, 0) << plain.stderr_text;
  ProgramResult no_err = RunRedirected("2>&-", {"auth", "list_platform"});
  EXPECT_EQ(no_err.exit_code, 0);
  EXPECT_EQ(no_err.stdout_text, plain.stdout_text);
  EXPECT_EQ(RunRedirected("2>&-", {"auth", "switch", "--merchant", "99"}).exit_code, 1);
  ClosedPipeRun err_gone = RunWithClosedPipe(2, {"auth", "list_platform"});
  EXPECT_EQ(err_gone.exit_code, 0);
  EXPECT_EQ(err_gone.other, plain.stdout_text);
  EXPECT_EQ(RunWithClosedPipe(2, {"auth", "switch", "--merchant", "99"}).exit_code, 1);
}

// Ctrl-C or SIGTERM while the sign-in waits: it says it was interrupted (no
// time-out, no usage page), changes nothing and ends by the signal.
TEST_F(CliTest, InterruptWhileWaitingEndsTheSignIn) {
  server_.Respond("GET", "/api/orvel_cli/auth/device/poll",
                  FakeResponse::Json(R"({"code":0,"data":{"status":"pending"}})"));
  for (int sig : {SIGINT, SIGTERM}) {
    ProgramOptions opts;
    opts.home = home_.path();
    // Standard error joins standard output (the shell execs the program, so
    // the pid stays its own): the error line is then read up to the end of
    // the output, an event, instead of sampled right after the exit.
    ProgramSession session("/bin/sh", {"-c", "exec \"$0\" auth login --no-browser 2>&1", BuiltProgram("orvel-cli")},
                           opts);
    ASSERT_TRUE(session.ok());
    bool waiting = false;
    while (auto line = session.ReadLine()) {
      if (line->rfind("等待浏览器完成登录", 0) == 0) {
        waiting = true;
        break;
      }
    }
    ASSERT_TRUE(waiting);
    ::kill(session.pid(), sig);
    std::vector<std::string> rest;
    while (auto line = session.ReadLine()) rest.push_back(*line);
    EXPECT_EQ(session.Wait(), 1);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), "Usage:"), 0) << ::testing::PrintToString(rest);
    auto error =
        std::find_if(rest.begin(), rest.end(), [](const std::string& l) { return l.rfind("Error: ", 0) == 0; });
    ASSERT_NE(error, rest.end()) << ::testing::PrintToString(rest);
    EXPECT_EQ(*error,
              "Error: [AUTH_LOGIN_INTERRUPTED] 登录已中断：等待授权时收到中断信号 (Ctrl-C 或 SIGTERM)，本地凭证未改动")
        << sig;
    EXPECT_FALSE(platform::fs::ReadFile(home_.Join(".orvel-cli/auth.json")).ok());
  }
}

// Ctrl-C or SIGTERM while the platform answers the code exchange, or once the
// session is stored, while the sign-in fetches the merchant lists. The
// platform spent the one-time code as it read the exchange, so the answer is
// awaited and stored either way, and the sign-in says it was interrupted
// with the session kept: no 登录成功, no network warning, no usage page. The
// user and the answer's merchant and project are saved, and the next command
// works without a new sign-in. (An exchange the platform refuses meanwhile
// leaves auth.json as it was: the unit tests of the sign-in.)
TEST_F(CliTest, InterruptDuringOrAfterTheCodeExchangeKeepsTheSession) {
  for (bool during_exchange : {true, false}) {
    for (int sig : {SIGINT, SIGTERM}) {
      const std::string name =
          std::string(during_exchange ? "during" : "after") + " the exchange, " + std::to_string(sig);
      ::unlink(home_.Join(".orvel-cli/auth.json").c_str());
      WriteConfig(server_.base_url());
      HeldAnswer exchange, listing;  // listing: the first request once the session is stored
      if (during_exchange) {
        server_.Handle("POST", "/api/orvel_cli/auth/token", exchange.Then(FakeResponse::Json(kToken)));
      } else {
        server_.Respond("POST", "/api/orvel_cli/auth/token", FakeResponse::Json(kToken));
      }
      server_.Handle("GET", "/api/orvel_cli/list_merchant",
                     listing.Then(FakeResponse::Json(R"({"code":0,"data":[{"id":"4","name":"Shop"}]})")));
      ProgramOptions opts;
      opts.home = home_.path();
      ProgramSession login("/bin/sh", {"-c", "exec \"$0\" auth login --no-browser 2>&1", BuiltProgram("orvel-cli")},
                           opts);
      ASSERT_TRUE(login.ok());
      if (during_exchange) {
        ASSERT_TRUE(exchange.gate->WaitStalled(std::chrono::seconds(60))) << name;
        ::kill(login.pid(), sig);
        ASSERT_TRUE(WaitSignalTaken(login.pid(), sig)) << name;
        exchange.gate->Release();
      } else {
        ASSERT_TRUE(listing.gate->WaitStalled(std::chrono::seconds(60))) << name;
        ::kill(login.pid(), sig);
      }
      EXPECT_EQ(login.Wait(std::chrono::seconds(60)), 1) << name;
      std::string output;
      while (auto line = login.ReadLine()) output += *line + "\n";
      EXPECT_TRUE(Contains(output,
                           "\nError: [AUTH_LOGIN_INTERRUPTED] 登录已中断：收到中断信号 (Ctrl-C 或 SIGTERM) "
                           "时已完成登录，新凭证已保存，可继续使用；merchant/project 列表未同步，可执行 auth refresh "
                           "同步\n"))
          << name << ":\n"
          << output;
      EXPECT_FALSE(Contains(output, "登录成功")) << name;
      EXPECT_FALSE(Contains(output, "[NET_TIMEOUT]")) << name;
      EXPECT_FALSE(Contains(output, "Usage:")) << name;

      auto stored = nlohmann::json::parse(platform::fs::ReadFile(home_.Join(".orvel-cli/auth.json")).value_or("{}"));
      EXPECT_EQ(stored["aws:e2e"]["access_token"], "A1") << name;
      nlohmann::json config = Config();
      EXPECT_EQ(config["user"]["name"], "ann") << name;
      EXPECT_EQ(config["current"]["merchant"], "4") << name;
      EXPECT_EQ(config["current"]["project"], "34") << name;
      EXPECT_EQ(Run({"auth", "status"}).stdout_text.rfind("已登录\n当前用户: ann\n", 0), 0u) << name;
      listing.gate->Release();
      ProgramResult next = Run({"auth", "list_platform"});
      EXPECT_EQ(next.exit_code, 0) << name << ": " << next.stderr_text;
      EXPECT_EQ(server_.requests().back().Header("Authorization"), "Bearer A1") << name;
    }
  }
}

// Ctrl-C or SIGTERM while a data command waits for the platform, before its
// answer or in the middle of it: the command says it was interrupted (not a
// network fault to retry), shows no usage page and exits 1.
TEST_F(CliTest, InterruptedDataCommandSaysSo) {
  WriteSelectedConfig();
  WriteToken(7200, "R0");
  const std::string path = "/api/orvel_cli/user_insight/user/list";
  for (int sig : {SIGINT, SIGTERM}) {
    for (bool mid_answer : {false, true}) {
      const std::string name = std::to_string(sig) + (mid_answer ? " mid-answer" : " before the answer");
      HeldAnswer answer;
      if (mid_answer) {
        server_.Respond("POST", path,
                        platform::testing::FakeStream()
                            .WithHeader("Content-Type", "application/json")
                            .Write(R"({"code":0,"data":{"items":[)")
                            .Stall(answer.gate));
      } else {
        server_.Handle("POST", path, answer.Then(FakeResponse::Json(R"({"code":0,"data":[]})")));
      }
      ProgramOptions opts;
      opts.home = home_.path();
      ProgramSession session(BuiltProgram("orvel-cli"), {"big_data", "user_list", "42"}, opts);
      ASSERT_TRUE(session.ok());
      ASSERT_TRUE(answer.gate->WaitStalled()) << name;
      ::kill(session.pid(), sig);
      EXPECT_EQ(session.Wait(), 1) << name;
      EXPECT_EQ(session.Stderr(), std::string(kInterrupted) + "\n") << name;
    }
  }
}

// Watches one file for opens (inotify): the event that a process has come
// to a lock, whether it then waits in the kernel or asks again and again.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // True once the file was opened; false after `limit`, which only keeps a
  // broken test from hanging.
  bool WaitOpened(std::chrono::milliseconds limit) const {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
    char events[4096];
    return ::read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

// One command renews the session and holds the token store's lock until the
// platform answers; another, which needs the same renewal, waits for that
// lock. Stopped while it waits, it ends at once, told as interrupted,
// instead of when the first command's request does.
TEST_F(CliTest, AStoppedCommandWaitingForAnotherCommandsRenewalEndsAtOnce) {
  WriteSelectedConfig();
  WriteToken(60, "R0");  // due for renewal
  HeldAnswer renewal;
  server_.Handle("POST", "/api/orvel_cli/auth/refresh",
                 renewal.Then(FakeResponse::Json(
                     R"({"code":0,"data":{"access_token":"A2","refresh_token":"R2","expires_in":7200}})")));
  ProgramOptions opts;
  opts.home = home_.path();
  ProgramSession renewing(BuiltProgram("orvel-cli"), {"auth", "list_platform"}, opts);
  ASSERT_TRUE(renewing.ok());
  ASSERT_TRUE(renewal.gate->WaitStalled());  // it holds the lock while it asks
  for (int sig : {SIGINT, SIGTERM}) {
    OpenWatch lock_opened(home_.Join(".orvel-cli/auth.json.lock"));
    ProgramSession waiting(BuiltProgram("orvel-cli"), {"big_data", "user_list", "42"}, opts);
    ASSERT_TRUE(waiting.ok());
    ASSERT_TRUE(lock_opened.WaitOpened(std::chrono::seconds(60))) << sig;
    ::kill(waiting.pid(), sig);
    EXPECT_EQ(waiting.Wait(std::chrono::seconds(60)), 1) << sig;
    EXPECT_EQ(waiting.Stderr(), std::string(kInterrupted) + "\n") << sig;
  }
  renewal.gate->Release();
  EXPECT_EQ(renewing.Wait(std::chrono::seconds(60)), 0) << renewing.Stderr();
}

// The platform takes a moment to answer a renewal, and Ctrl-C or SIGTERM
// comes meanwhile. The platform may already have replaced the refresh token
// (each works once), so the command still waits for the answer and stores
// it, and then says it was interrupted. Another command that waited for that
// renewal uses the stored session, and so does the next one, without a new
// sign-in; likewise with a platform that keeps its refresh tokens.
TEST_F(CliTest, AnInterruptDuringARenewalKeepsTheSession) {
  WriteSelectedConfig();
  for (bool rotating : {true, false}) {
    for (int sig : {SIGINT, SIGTERM}) {
      const std::string name = std::string(rotating ? "rotating, " : "keeping, ") + std::to_string(sig);
      auto issuer = std::make_shared<RenewalIssuer>(rotating);
      HeldAnswer renewal, listing;  // listing: the interrupted command's request, should it go out
      server_.Handle("POST", "/api/orvel_cli/auth/refresh", [issuer, gate = renewal.gate](const RecordedRequest& r) {
        gate->Stall(std::chrono::minutes(5));
        return issuer->Renew(r);
      });
      server_.Handle("GET", "/api/orvel_cli/list_platform",
                     listing.Then(FakeResponse::Json(R"({"code":0,"data":[{"id":"p1","name":"iOS"}]})")));
      WriteToken(60, "R0");  // due for renewal
      const size_t before = server_.request_count();
      ProgramOptions opts;
      opts.home = home_.path();
      ProgramSession interrupted(BuiltProgram("orvel-cli"), {"auth", "list_platform"}, opts);
      ASSERT_TRUE(interrupted.ok());
      ASSERT_TRUE(renewal.gate->WaitStalled(std::chrono::seconds(60))) << name;  // sent; the answer is on its way
      OpenWatch lock_opened(home_.Join(".orvel-cli/auth.json.lock"));
      ProgramSession waiting(BuiltProgram("orvel-cli"), {"auth", "list_merchant"}, opts);
      ASSERT_TRUE(waiting.ok());
      ASSERT_TRUE(lock_opened.WaitOpened(std::chrono::seconds(60))) << name;
      ::kill(interrupted.pid(), sig);
      ASSERT_TRUE(WaitSignalTaken(interrupted.pid(), sig)) << name;
      renewal.gate->Release();

      EXPECT_EQ(interrupted.Wait(std::chrono::seconds(60)), 1) << name;
      EXPECT_EQ(interrupted.Stderr(), std::string(kInterrupted) + "\n") << name;
      auto stored = nlohmann::json::parse(platform::fs::ReadFile(home_.Join(".orvel-cli/auth.json")).value_or("{}"));
      EXPECT_EQ(stored["aws:e2e"]["access_token"], "A1") << name;
      EXPECT_EQ(stored["aws:e2e"]["refresh_token"], rotating ? "R1" : "R0") << name;
      EXPECT_EQ(waiting.Wait(std::chrono::seconds(60)), 0) << name << ": " << waiting.Stderr();
      ProgramResult next = Run({"auth", "list_merchant"});
      EXPECT_EQ(next.exit_code, 0) << name << ": " << next.stderr_text;

      std::lock_guard<std::mutex> lock(issuer->mu);
      EXPECT_EQ(issuer->issued, 1) << name;
      for (size_t i = before; i < server_.request_count(); ++i) {
        const RecordedRequest r = server_.request(i);
        if (r.path == "/api/orvel_cli/list_merchant") {
          EXPECT_EQ(r.Header("Authorization"), "Bearer A1") << name;
        }
      }
    }
  }
}

// A platform that keeps its refresh tokens answers a renewal without one
// (RFC 6749, section 6): the stored refresh token, id token and user go on,
// so the session outlives expiry after expiry without a new sign-in. A
// platform that rotates them still has its new one stored.
TEST_F(CliTest, RenewalsKeepWhatTheAnswerLeavesOut) {
  WriteSelectedConfig();
  for (bool rotating : {false, true}) {
    const std::string name = rotating ? "rotating" : "keeping";
    auto issuer = std::make_shared<RenewalIssuer>(rotating);
    server_.Handle("POST", "/api/orvel_cli/auth/refresh",
                   [issuer](const RecordedRequest& r) { return issuer->Renew(r); });
    nlohmann::json entry = {{"access_token", "A0"},   {"refresh_token", "R0"},
                            {"id_token", "I0-token"}, {"user_id", "1024"},
                            {"user_name", "ann"},     {"access_token_expiry", ExpiryIn(std::chrono::seconds(-10))}};
    for (int expiry = 1; expiry <= 3; ++expiry) {
      home_.WriteFile(".orvel-cli/auth.json", nlohmann::json{{"aws:e2e", entry}}.dump());
      ProgramResult r = Run({"auth", "list_platform"});
      ASSERT_EQ(r.exit_code, 0) << name << " expiry " << expiry << ": " << r.stderr_text;
      entry =
          nlohmann::json::parse(platform::fs::ReadFile(home_.Join(".orvel-cli/auth.json")).value_or("{}"))["aws:e2e"];
      const std::string n = std::to_string(expiry);
      EXPECT_EQ(entry["access_token"], "A" + n) << name;
      EXPECT_EQ(entry["refresh_token"], rotating ? "R" + n : "R0") << name;
      EXPECT_EQ(entry["id_token"], "I0-token") << name;
      EXPECT_EQ(entry["user_id"], "1024") << name;
      EXPECT_EQ(entry["user_name"], "ann") << name;
      entry["access_token_expiry"] = ExpiryIn(std::chrono::seconds(-10));  // time passes
    }
    std::lock_guard<std::mutex> lock(issuer->mu);
    EXPECT_EQ(issuer->issued, 3) << name;
  }
}

}  // namespace
