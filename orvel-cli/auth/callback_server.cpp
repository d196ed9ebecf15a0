#include "orvel-cli/auth/callback_server.h"

#include <utility>

#include "orvel-cli/auth/diagnostic.h"
#include "platform/http/loopback_listener.h"

namespace orvel::auth {
namespace {

using platform::http::LoopbackListener;
using platform::http::LoopbackRequest;
using platform::http::LoopbackResponse;

constexpr char kCallbackPath[] = "/oauth/callback";
constexpr char kSuccessPage[] = "Login successful. You can return to the terminal now.\n";
constexpr char kFailurePage[] = "Login failed. Return to the terminal for details.\n";
// The terminal keeps waiting after such a redirect (and says so), so the
// page must not send the user off to start another sign-in.
constexpr char kStalePage[] =
    "This sign-in link is out of date (it belongs to another sign-in) and was ignored. The terminal is still "
    "waiting for its current sign-in: finish it with the address printed there.\n";

LoopbackResponse Page(int status, const char* body) {
  return LoopbackResponse{
      .status = status,
      .headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
      .body = body};
}

// Only the redirect itself can end the sign-in: a stray request (a favicon,
// a probe) is not found, and a redirect of another sign-in is refused.
LoopbackResponse HandleRedirect(const LoopbackRequest& request, const std::string& expected_state,
                                const std::function<void(CallbackResult)>& deliver,
                                const std::function<void()>& refused) {
  // HEAD is answered as GET is, as HTTP asks.
  if (request.path != kCallbackPath || (request.method != "GET" && request.method != "HEAD")) {
    return LoopbackResponse{.status = 404};
  }
  CallbackResult result{request.Query("code"), request.Query("state"), request.Query("error"), "localhost_callback"};
  if (result.state != expected_state) {
    if (refused) refused();
    return Page(400, kStalePage);
  }
  const bool failed = !result.err.empty();
  deliver(std::move(result));
  return failed ? Page(400, kFailurePage) : Page(200, kSuccessPage);
}

}  // namespace

struct CallbackServer::Impl {
  std::unique_ptr<LoopbackListener> listener;
};

platform::Result<std::unique_ptr<CallbackServer>> CallbackServer::Listen(const std::string& host) {
  // The listener binds loopback addresses only: the redirect carries the
  // authorisation code, which must never reach another machine.
  auto listener = LoopbackListener::Bind(host.empty() ? "127.0.0.1" : host, 0);
  if (!listener.ok()) return platform::Wrap("listen for OAuth callback", listener.error());
  std::string redirect = "http://" + (*listener)->HostPort() + kCallbackPath;
  auto impl = std::make_unique<Impl>();
  impl->listener = std::move(*listener);
  return std::unique_ptr<CallbackServer>(new CallbackServer(std::move(impl), std::move(redirect)));
}

CallbackServer::CallbackServer(std::unique_ptr<Impl> impl, std::string redirect_uri)
    : impl_(std::move(impl)), redirect_uri_(std::move(redirect_uri)) {}

CallbackServer::~CallbackServer() { impl_->listener->Stop(); }

void CallbackServer::Start(std::string expected_state, std::function<void(CallbackResult)> deliver,
                           std::function<void()> refused) {
  auto handler = [state = std::move(expected_state), deliver = std::move(deliver), refused = std::move(refused)](
                     const LoopbackRequest& request) { return HandleRedirect(request, state, deliver, refused); };
  auto log = [](const platform::Error& error) { LogDiagnostic("[auth] callback server error: " + error.text()); };
  if (auto started = impl_->listener->Start(std::move(handler), log); !started.ok()) log(started.error());
}

}  // namespace orvel::auth
