// -----------------------------------------------------------------------------
// File: login.h
// -----------------------------------------------------------------------------
//
// Browser sign-in with PKCE: listen on a loopback port for the browser's
// redirect, open the platform's sign-in page, poll a device login at the same
// time (for when a proxy keeps the browser from reaching the callback), take
// whichever route delivers first, and, when none does within the wait, let
// the user paste the state and code the browser shows. A redirect carrying
// another sign-in's state is refused without ending this one; the first such
// redirect is told on standard error at once ("[AUTH_STATE_MISMATCH] ..."). The code is exchanged
// for tokens, the new credentials replace the whole of auth.json, and every
// session stored before is revoked at its own platform.
//
// Example:
//
//   LoginOptions opts;
//   opts.session_api_base = [&](const std::string& key) { return ApiBaseOf(key); };
//   auto result = Login(*client, ctx, opts);
//   if (!result.ok()) return result.error();   // coded errors, see the table below
//   result->credentials.initial_merchant_id;   // from the token answer
//
// Errors, in the order they can arise: auth.json unreadable ("read auth
// file: ...", "decode auth file: ..."); "listen for OAuth callback: ...";
// "parse frontend URL: ..."; when `ctx` ends first (also at the prompt),
// [AUTH_LOGIN_TIMEOUT] "等待 OAuth 回调超时: context deadline exceeded" for
// its deadline and [AUTH_LOGIN_INTERRUPTED] "登录已中断：等待授权时收到中断信号
// (Ctrl-C 或 SIGTERM)，本地凭证未改动" for a cancellation (Ctrl-C, SIGTERM),
// also one that comes after a route delivered the code but before it is
// sent; the prompt's "read state: ...", "read authorization code: ...",
// [INP_MISSING] "state cannot be empty" / "authorization code cannot be
// empty"; [AUTH_LOGIN_FAILED] "授权失败: <error>"; [AUTH_STATE_MISMATCH];
// [AUTH_CODE_MISSING]; the token request's errors, or, when `ctx` was
// cancelled while the exchange ran, [AUTH_LOGIN_INTERRUPTED] "登录已中断：换取
// token 时收到中断信号 (Ctrl-C 或 SIGTERM)，本地凭证未改动: <its error>";
// auth.json write errors. On failure auth.json is unchanged and no session
// is revoked.
//
// The code exchange, once sent, is not ended by `ctx` (the platform spends
// the one-time code as it reads it): its answer is stored, and Login
// succeeds even when `ctx` was cancelled meanwhile; the sessions stored
// before are then not revoked. Callers test Stopped(ctx) afterwards and tell
// the stop with InterruptedAfterSignIn().
//
// Threads: besides the caller's, the callback server's threads, one device
// poll thread and the browser's reaper run during the call; all are stopped
// and joined (the browser is left to the process-wide reaper) before Login
// returns.

#ifndef ORVEL_CLI_AUTH_LOGIN_H_
#define ORVEL_CLI_AUTH_LOGIN_H_

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

#include "orvel-cli/auth/account_api.h"
#include "orvel-cli/auth/authorized_client.h"
#include "orvel-cli/auth/device_login.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::auth {

struct LoginOptions {
  bool no_browser = false;
  std::string listen_host = "127.0.0.1";                      // loopback addresses only
  std::chrono::nanoseconds wait = std::chrono::seconds(120);  // < 1 s means 120 s
  bool device_login = true;
  // API base of another stored session, for revoking it (see AccountApi).
  SessionApiBase session_api_base{};
  // Where messages go (standard output when null) and where the pasted
  // state and code are read from.
  std::ostream* out = nullptr;
  int input_fd = 0;
  // Opens the sign-in page; OpenBrowser when unset.
  std::function<platform::Status(const std::string& url)> open_browser{};
  // The unit of the platform's poll interval (tests shorten it).
  std::chrono::nanoseconds poll_second = std::chrono::seconds(1);
};

struct LoginResult {
  Credentials credentials;  // with the initial merchant and project ids
  std::string stored_at;    // the path of auth.json
  std::string auth_path;    // the winning route's source, "unknown" when empty
};

platform::Result<LoginResult> Login(AuthorizedClient& client, const platform::cancel::Context& ctx,
                                    const LoginOptions& options);

// Whether `ctx` was cancelled (Ctrl-C, SIGTERM) rather than timed out.
bool Stopped(const platform::cancel::Context& ctx);

// A sign-in stopped after its new session was stored: [AUTH_LOGIN_INTERRUPTED]
// "登录已中断：收到中断信号 (Ctrl-C 或 SIGTERM) 时已完成登录，新凭证已保存，可继续
// 使用；merchant/project 列表未同步，可执行 auth refresh 同步".
platform::Error InterruptedAfterSignIn();

// The sign-in page: the frontend base + "/cli-auth" with the query keys
// client_name, code_challenge, code_challenge_method, device_login_id,
// redirect_uri, state, user_code (sorted; values escaped; existing query
// kept). Error: "parse frontend URL: <cause>".
platform::Result<std::string> AuthorizationURL(const AuthorizedClient& client, const std::string& redirect_uri,
                                               const std::string& state, const std::string& challenge,
                                               const DeviceStartResponse* device);

// Starts the system command `open` with `url` and does not wait for it.
// Error: "launch browser: <cause>" (for example when there is no `open`).
platform::Status OpenBrowser(const std::string& url);

// A duration as the platform's users know it: "2m0s", "15m0s", "1h0m0s",
// "45s" (rounded to whole seconds).
std::string FormatWait(std::chrono::nanoseconds d);

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_LOGIN_H_
