#include "orvel-cli/auth/login.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvel-cli/auth/callback_server.h"
#include "orvel-cli/auth/diagnostic.h"
#include "orvel-cli/auth/line_reader.h"
#include "orvel-cli/auth/pkce.h"
#include "orvel-cli/auth/route_mailbox.h"
#include "orvel-cli/auth/shown_text.h"
#include "orvel-cli/errcode/errcode.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/process/child.h"
#include "platform/text/utf8.h"

namespace orvel::auth {
namespace {

using platform::Result;
using platform::cancel::Context;
using platform::text::TrimSpace;

constexpr auto kDefaultWait = std::chrono::seconds(120);
// The longest device login lifetime taken from the platform's answer.
constexpr std::chrono::seconds kMaxDeviceLifetime = std::chrono::hours(24);
constexpr char kStateMismatch[] = "OAuth 回调 state 不匹配，请重试";

// Why the wait ended with `ctx`: its time limit, or a stop the person asked
// for (Ctrl-C, SIGTERM), which is no time-out and carries no cause to read.
platform::Error WaitEnded(const Context& ctx) {
  auto err = ctx.Err();
  if (err && err->Is(platform::kDeadlineExceeded)) {
    return errcode::Make(errcode::kAuthLoginTimeout, "等待 OAuth 回调超时", *err);
  }
  return errcode::Make(errcode::kAuthLoginInterrupted,
                       "登录已中断：等待授权时收到中断信号 (Ctrl-C 或 SIGTERM)，本地凭证未改动");
}

// Query parameters in key order, several values per key kept in order.
using QueryValues = std::map<std::string, std::vector<std::string>>;

QueryValues ParseQuery(std::string_view raw) {
  QueryValues values;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    auto key = platform::http::Unescape(pair.substr(0, eq), true);
    auto value = platform::http::Unescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    if (key.ok() && value.ok()) values[*key].push_back(*value);
  }
  return values;
}

std::string EncodeQuery(const QueryValues& values) {
  std::string out;
  for (const auto& [key, list] : values) {
    for (const auto& value : list) {
      if (!out.empty()) out += "&";
      out += platform::http::QueryEscape(key) + "=" + platform::http::QueryEscape(value);
    }
  }
  return out;
}

// Reads the state and code the browser page shows. A route that completes
// meanwhile wins over the prompt; the end of `ctx` (Ctrl-C) ends it.
Result<CallbackResult> PromptManualCode(std::ostream& out, LineReader& in, RouteMailbox& box, const Context& ctx) {
  auto ask = [&](const char* prompt, const char* context) -> Result<std::optional<std::string>> {
    out << prompt << std::flush;
    auto line = in.ReadLine(box.wake_fd());
    if (!line.ok()) return platform::Wrap(context, line.error());
    if (!*line) return std::optional<std::string>();
    return std::optional<std::string>(std::string(TrimSpace(**line)));
  };
  auto interrupted = [&]() -> Result<CallbackResult> {
    out << "\n" << std::flush;
    if (ctx.Err()) return WaitEnded(ctx);  // Ctrl-C wins over a route's late report of it
    if (auto routed = box.Take()) return *routed;
    return WaitEnded(ctx);
  };

  auto state = ask("State: ", "read state");
  if (!state.ok()) return state.error();
  if (!*state) return interrupted();
  if (state->value().empty()) return errcode::Make(errcode::kInpMissing, "state cannot be empty");
  auto code = ask("Authorization code: ", "read authorization code");
  if (!code.ok()) return code.error();
  if (!*code) return interrupted();
  if (code->value().empty()) return errcode::Make(errcode::kInpMissing, "authorization code cannot be empty");
  return CallbackResult{**code, **state, "", "manual_code"};
}

// Runs to its end once sent (TokenSource::DoTokenRequest): the platform
// spends the one-time code as it reads the request.
Result<Credentials> ExchangeCode(const AuthorizedClient& client, const std::string& code, const std::string& verifier,
                                 const std::string& state) {
  nlohmann::json body = {
      {"code", code}, {"code_verifier", verifier}, {"grant_type", "authorization_code"}, {"state", state}};
  return client.tokens().DoTokenRequest(
      MakeJSONPost(client.ApiURL("/orvel_cli/auth/token"), platform::json::Write(body)), code);
}

// The code exchange failed while a stop was on its way: nothing was stored.
platform::Error ExchangeInterrupted(platform::Error cause) {
  return errcode::Make(errcode::kAuthLoginInterrupted,
                       "登录已中断：换取 token 时收到中断信号 (Ctrl-C 或 SIGTERM)，本地凭证未改动", std::move(cause));
}

platform::Status Judge(const CallbackResult& result, const std::string& state) {
  if (!result.err.empty()) return errcode::Make(errcode::kAuthLoginFailed, "授权失败: " + result.err);
  if (result.state != state) return errcode::Make(errcode::kAuthStateMismatch, kStateMismatch);
  if (result.code.empty()) return errcode::Make(errcode::kAuthCodeMissing, "OAuth 回调缺少授权码");
  return platform::OkStatus();
}

// Stops the device poll and waits for its thread when the sign-in returns.
class PollThread {
 public:
  PollThread() = default;
  PollThread(const PollThread&) = delete;
  PollThread& operator=(const PollThread&) = delete;
  ~PollThread() {
    cancel_();
    if (thread_.joinable()) thread_.join();
  }
  void Start(const Context& parent, std::function<void(const Context&)> body) {
    auto [ctx, cancel] = platform::cancel::WithCancel(parent);
    cancel_ = cancel;
    thread_ = std::thread([ctx = ctx, body = std::move(body)] { body(ctx); });
  }
  void Stop() const { cancel_(); }

 private:
  platform::cancel::CancelFunc cancel_;
  std::thread thread_;
};

}  // namespace

std::string FormatWait(std::chrono::nanoseconds d) {
  auto total = std::chrono::round<std::chrono::seconds>(d).count();
  if (total <= 0) return "0s";
  long long h = total / 3600, m = (total % 3600) / 60, s = total % 60;
  std::string out;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  return out + std::to_string(s) + "s";
}

Result<std::string> AuthorizationURL(const AuthorizedClient& client, const std::string& redirect_uri,
                                     const std::string& state, const std::string& challenge,
                                     const DeviceStartResponse* device) {
  auto url =
      platform::http::ParseUrl(platform::text::TrimTrailingSlashes(client.config().frontend_base_url) + "/cli-auth");
  if (!url.ok()) return platform::Wrap("parse frontend URL", url.error());
  QueryValues query = ParseQuery(url->raw_query);
  query["redirect_uri"] = {redirect_uri};
  query["state"] = {state};
  query["code_challenge"] = {challenge};
  query["code_challenge_method"] = {"S256"};
  query["client_name"] = {client.config().client_id};
  if (device != nullptr) {
    query["device_login_id"] = {device->login_id};
    if (!device->user_code.empty()) query["user_code"] = {device->user_code};
  }
  std::string out = url->scheme + "://";
  if (!url->user_info.empty()) out += url->user_info + "@";
  out += url->HostPort() + url->path + "?" + EncodeQuery(query);
  if (!url->fragment.empty()) out += "#" + url->fragment;
  return out;
}

platform::Status OpenBrowser(const std::string& url) {
  platform::process::SpawnOptions opts;
  opts.program = "open";
  opts.args = {url};
  auto child = platform::process::Child::Spawn(opts);
  if (!child.ok()) return platform::Wrap("launch browser", child.error());
  // Not waited for here: the process-wide reaper collects it when it ends.
  return platform::OkStatus();
}

Result<LoginResult> Login(AuthorizedClient& client, const Context& ctx, const LoginOptions& options) {
  std::ostream& out = options.out != nullptr ? *options.out : std::cout;

  auto previous = client.tokens().LoadAll();
  if (!previous.ok()) return previous.error();

  RouteMailbox box(ctx);  // before the server and the poll thread, which feed it
  auto server = CallbackServer::Listen(options.listen_host);
  if (!server.ok()) return server.error();
  const std::string redirect_uri = (*server)->redirect_uri();

  const std::string state = RandomString(32);
  const std::string verifier = RandomString(64);
  const std::string challenge = PkceChallenge(verifier);
  // A refused redirect (an old tab, another sign-in) neither ends nor spoils
  // this one, but its page sends the user to the terminal: say there at once
  // what happened, once, and keep waiting.
  auto warned = std::make_shared<std::atomic<bool>>(false);
  (*server)->Start(
      state, [&box](CallbackResult r) { box.Offer(Route::kLoopback, std::move(r)); },
      [warned] {
        if (warned->exchange(true)) return;
        LogDiagnostic(errcode::Make(errcode::kAuthStateMismatch, kStateMismatch).text() +
                      " (ignored; still waiting for this sign-in)");
      });

  std::optional<DeviceStartResponse> device;
  if (options.device_login) {
    auto start = StartDeviceLogin(client, ctx, redirect_uri, state, challenge);
    if (!start.ok()) {
      LogDiagnostic("[auth] device login start failed, falling back to localhost callback only: " +
                    start.error().text());
    } else {
      device = std::move(*start);
      out << "临时登录码: " << orvel::auth::ShownText(device->user_code) << "\n"
          << "CLI 将同时轮询授权状态，用于本地回调被代理拦截的场景。\n";
    }
  }

  std::chrono::nanoseconds wait = options.wait < std::chrono::seconds(1) ? kDefaultWait : options.wait;
  if (device && device->expires_in > 0) {
    // Clamped before it becomes a duration: the platform's seconds could
    // overflow the clock's nanoseconds.
    const auto lifetime = std::chrono::seconds(std::min<int64_t>(device->expires_in, kMaxDeviceLifetime.count()));
    if (lifetime > wait) wait = lifetime;
  }

  auto auth_url = AuthorizationURL(client, redirect_uri, state, challenge, device ? &*device : nullptr);
  if (!auth_url.ok()) return auth_url.error();
  // The browser gets the address whole; the terminal (often captured in
  // logs) never shows the user information of a configured URL, and what it
  // shows still opens the page when copied.
  out << "登录地址（如浏览器未自动打开，请手动复制访问）:\n\n" << platform::http::WithoutUserInfo(*auth_url) << "\n\n";
  if (options.no_browser) {
    out << "Browser auto-open is disabled.\n";
  } else {
    auto opened = options.open_browser ? options.open_browser(*auth_url) : OpenBrowser(*auth_url);
    if (!opened.ok()) out << "Unable to open a browser automatically. Copy the URL above manually.\n";
  }
  out << "等待浏览器完成登录，最长等待 " << FormatWait(wait) << "\n" << std::flush;

  PollThread poll;  // declared after the mailbox: stopped and joined first
  if (device) {
    poll.Start(ctx, [&client, &box, start = *device, second = options.poll_second](const Context& poll_ctx) {
      box.Offer(Route::kDevice, PollDeviceLogin(client, poll_ctx, start, second));
    });
  }

  CallbackResult result;
  switch (box.WaitUntil(std::chrono::steady_clock::now() + wait, &result)) {
    case RouteMailbox::Outcome::kResult: break;
    case RouteMailbox::Outcome::kCanceled: return WaitEnded(ctx);
    case RouteMailbox::Outcome::kTimeout: {
      out << "\n在 " << FormatWait(wait) << " 内未收到浏览器授权结果。\n"
          << "如果浏览器页面显示了 state 和授权码，请在下方粘贴。\n";
      LineReader in(options.input_fd);
      auto typed = PromptManualCode(out, in, box, ctx);
      if (!typed.ok()) return typed.error();
      result = std::move(*typed);
      break;
    }
  }
  poll.Stop();

  PLATFORM_RETURN_IF_ERROR(Judge(result, state));
  // The code is not sent yet: a stop that came meanwhile costs nothing.
  if (ctx.Done()) return WaitEnded(ctx);
  auto creds = ExchangeCode(client, result.code, verifier, state);
  if (!creds.ok()) return Stopped(ctx) ? ExchangeInterrupted(creds.error()) : creds.error();
  PLATFORM_RETURN_IF_ERROR(client.tokens().store().WriteAll(CredentialsMap{{client.CredsKey(), *creds}}));
  // Revoking the sessions stored before is no exchange the new session
  // depends on: a stop skips it, and their tokens are gone from this machine.
  if (!ctx.Done()) AccountApi(client).CleanupPreviousSessions(ctx, *previous, *creds, options.session_api_base);
  return LoginResult{*creds, client.tokens().store().path(), result.source.empty() ? "unknown" : result.source};
}

bool Stopped(const Context& ctx) {
  auto err = ctx.Err();
  return err.has_value() && err->Is(platform::kCanceled);
}

platform::Error InterruptedAfterSignIn() {
  return errcode::Make(errcode::kAuthLoginInterrupted,
                       "登录已中断：收到中断信号 (Ctrl-C 或 SIGTERM) 时已完成登录，新凭证已保存，可继续使用；"
                       "merchant/project 列表未同步，可执行 auth refresh 同步");
}

}  // namespace orvel::auth
