// -----------------------------------------------------------------------------
// File: callback_server.h
// -----------------------------------------------------------------------------
//
// The loopback HTTP server that receives the browser's redirect at the end
// of a sign-in: GET /oauth/callback?code=..&state=..[&error=..]. It listens
// on a loopback address only, at a port the system picks, and hands every
// redirect whose state matches the sign-in's to a callback; requests on other
// paths or methods, and redirects with another state, are answered and
// otherwise ignored, so a stray or forged request can neither end nor spoil
// the sign-in.
//
// Example:
//
//   auto server = CallbackServer::Listen("127.0.0.1");
//   if (!server.ok()) return server.error();   // "listen for OAuth callback: ..."
//   (*server)->Start(state, [&](CallbackResult r) { mailbox.Offer(...); });
//   (*server)->redirect_uri();                 // "http://127.0.0.1:50123/oauth/callback"
//
// Threads: the server answers on a thread of its own; `deliver` and
// `refused` run on it and must not block. Destroying the server stops it at once and joins the
// thread; no callback runs afterwards.

#ifndef ORVEL_CLI_AUTH_CALLBACK_SERVER_H_
#define ORVEL_CLI_AUTH_CALLBACK_SERVER_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"

namespace orvel::auth {

// One outcome of a sign-in route.
struct CallbackResult {
  std::string code{};
  std::string state{};
  std::string err{};
  std::string source{};  // "localhost_callback", "device_poll" or "manual_code"
};

class CallbackServer {
 public:
  // Binds `host` (empty: 127.0.0.1; "localhost" means 127.0.0.1) at port 0.
  // Errors: "listen for OAuth callback: <cause>", also when `host` is not a
  // loopback address.
  static platform::Result<std::unique_ptr<CallbackServer>> Listen(const std::string& host);

  ~CallbackServer();
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  // "http://<host>:<port>/oauth/callback" (an IPv6 host in brackets).
  const std::string& redirect_uri() const { return redirect_uri_; }

  // Starts serving on a thread of its own. Failures of the server are logged
  // as "[auth] callback server error: ..." and do not end the sign-in. A
  // redirect with another state is answered with a page that calls the link
  // stale, and `refused` (when set) is called, on the server's thread.
  void Start(std::string expected_state, std::function<void(CallbackResult)> deliver,
             std::function<void()> refused = {});

 private:
  struct Impl;
  explicit CallbackServer(std::unique_ptr<Impl> impl, std::string redirect_uri);
  std::unique_ptr<Impl> impl_;
  std::string redirect_uri_;
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_CALLBACK_SERVER_H_
