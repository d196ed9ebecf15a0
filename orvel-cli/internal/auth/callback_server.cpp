#include "orvel-cli/internal/auth/callback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <httplib.h>

#include "orvel-cli/internal/auth/diagnostic.h"

namespace orvel::internal::auth {
namespace {

constexpr char kSuccessPage[] = "Login successful. You can return to the terminal now.\n";
constexpr char kFailurePage[] = "Login failed. Return to the terminal for details.\n";

// The address to bind for `host`, or an error when it is not on loopback:
// the redirect carries the authorisation code, which must never reach
// another machine.
platform::Result<std::string> LoopbackAddress(std::string host) {
  if (host.empty() || host == "localhost") return std::string("127.0.0.1");
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    if ((ntohl(v4.s_addr) >> 24) == 127) return host;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6)) return host;
  return platform::Error(host + " is not a loopback address");
}

void Answer(httplib::Response& res, int status, const char* body) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(body, "text/plain; charset=utf-8");
}

}  // namespace

struct CallbackServer::Impl {
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> done{false};  // the serving thread has returned
};

platform::Result<std::unique_ptr<CallbackServer>> CallbackServer::Listen(const std::string& host) {
  auto address = LoopbackAddress(host);
  if (!address.ok()) return platform::Wrap("listen for OAuth callback", address.error());
  auto impl = std::make_unique<Impl>();
  // One request per connection and short reads, so that stopping never
  // waits on an idle browser connection.
  impl->server.set_keep_alive_max_count(1);
  impl->server.set_read_timeout(1, 0);
  impl->server.set_write_timeout(1, 0);
  int port = impl->server.bind_to_any_port(*address);
  const bool v6 = address->find(':') != std::string::npos;
  const std::string host_port = (v6 ? "[" + *address + "]" : *address);
  if (port < 0) {
    return platform::Wrap("listen for OAuth callback",
                          platform::Error("listen tcp " + host_port + ":0: cannot bind"));
  }
  std::string redirect = "http://" + host_port + ":" + std::to_string(port) + "/oauth/callback";
  return std::unique_ptr<CallbackServer>(new CallbackServer(std::move(impl), std::move(redirect)));
}

CallbackServer::CallbackServer(std::unique_ptr<Impl> impl, std::string redirect_uri)
    : impl_(std::move(impl)), redirect_uri_(std::move(redirect_uri)) {}

CallbackServer::~CallbackServer() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void CallbackServer::Start(std::string expected_state, std::function<void(CallbackResult)> deliver) {
  impl_->server.Get("/oauth/callback", [state = std::move(expected_state), deliver = std::move(deliver)](
                                           const httplib::Request& req, httplib::Response& res) {
    CallbackResult result{req.get_param_value("code"), req.get_param_value("state"), req.get_param_value("error"),
                          "localhost_callback"};
    if (result.state != state) {
      Answer(res, 400, kFailurePage);
      return;
    }
    const bool failed = !result.err.empty();
    deliver(std::move(result));
    Answer(res, failed ? 400 : 200, failed ? kFailurePage : kSuccessPage);
  });
  impl_->thread = std::thread([impl = impl_.get()] {
    if (!impl->server.listen_after_bind()) LogDiagnostic("[auth] callback server error: server stopped unexpectedly");
    impl->done = true;
  });
  // stop() only reaches a server that is already running: wait for it to
  // enter its loop so that the destructor can always end it.
  while (!impl_->server.is_running() && !impl_->done) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

}  // namespace orvel::internal::auth
