// -----------------------------------------------------------------------------
// File: loopback_listener.h
// -----------------------------------------------------------------------------
//
// A small HTTP/1.1 server for the loopback interface, for the few requests a
// program expects from the local browser (a sign-in redirect, say). It reads
// one request head per connection, hands it to a handler, writes the answer
// and closes the connection: no request bodies, no keep-alive. It refuses to
// bind any address but a loopback one.
//
// Example:
//
//   auto listener = LoopbackListener::Bind("127.0.0.1", 0);
//   if (!listener.ok()) return Wrap("listen", listener.error());
//   std::string url = "http://" + (*listener)->HostPort() + "/callback";
//   PLATFORM_RETURN_IF_ERROR((*listener)->Start([](const LoopbackRequest& r) {
//     return LoopbackResponse{.status = r.path == "/callback" ? 200 : 404};
//   }));
//   ...
//   (*listener)->Stop();   // or let it go out of scope
//
// What a client gets:
//   - A head that is not well formed (loopback_message.h): 400.
//   - A head longer than max_head_bytes: 431.
//   - A head that has not fully arrived within read_timeout of the
//     connection's start: 408, or no answer when nothing arrived at all.
//   - Otherwise the handler's answer (without its body for a HEAD request);
//     500 when the handler throws.
//   Every answer carries "Connection: close"; bytes that follow the head (a
//   request body) are read and dropped, so that closing does not reset the
//   connection before the client has read the answer.
//
// Threads: Start runs one thread that accepts and serves every connection
// (up to max_connections at once, so an idle connection never holds up
// another). The handler and the error callback run on that thread, one call
// at a time; they must not block and must not call Stop. Stop (and the
// destructor) may be called from any other thread: it stops accepting, drops
// the connections still sending their heads, lets the answers already made
// go out (each within read_timeout of its making, and the linger after it)
// and joins the thread.

#ifndef PLATFORM_HTTP_LOOPBACK_LISTENER_H_
#define PLATFORM_HTTP_LOOPBACK_LISTENER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/http/loopback_message.h"
#include "platform/process/unique_fd.h"
#include "platform/result.h"

namespace platform::http {

struct LoopbackListenerOptions {
  // Longest request head, request line and blank line included.
  size_t max_head_bytes = 64 * 1024;
  // Time a connection has to deliver its whole head, counted from its start.
  std::chrono::milliseconds read_timeout{5000};
  // Connections served at once; more wait in the listen queue.
  size_t max_connections = 16;
};

class LoopbackListener {
 public:
  using Handler = std::function<LoopbackResponse(const LoopbackRequest&)>;
  // Called when serving ends on its own because of `error` (not after Stop).
  using ErrorCallback = std::function<void(const Error&)>;

  // Listens on `host` at `port` (0: a free port the system picks). `host` is
  // an IPv4 address in 127.0.0.0/8, the IPv6 address ::1 (brackets allowed)
  // or "localhost" (127.0.0.1). Connections queue until Start.
  // Errors: "<host> is not a loopback address" (kInvalidArgument);
  // "listen tcp <host:port>: <step>: <system text>".
  static Result<std::unique_ptr<LoopbackListener>> Bind(std::string_view host, int port,
                                                        LoopbackListenerOptions options = {});

  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  // Stops.
  ~LoopbackListener();

  // The bound address ("127.0.0.1", "::1") and port.
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  // "127.0.0.1:50123", or "[::1]:50123" for IPv6: the authority of a URL.
  std::string HostPort() const;

  // Starts serving with `handler`. At most once; fails when called again,
  // after Stop, or when the thread cannot be started.
  Status Start(Handler handler, ErrorCallback on_error = {});

  // Ends serving and closes the listening socket; later connections are
  // refused. Safe to call more than once.
  void Stop();

 private:
  class Server;
  LoopbackListener(process::UniqueFd socket, std::string host, int port, LoopbackListenerOptions options);

  const std::string host_;
  const int port_;
  const LoopbackListenerOptions options_;
  std::mutex mu_;                // guards the members below (Start and Stop)
  process::UniqueFd socket_;     // the listening socket; closed by Stop
  process::UniqueFd wake_read_;  // the serving thread's end of the stop pipe
  process::UniqueFd wake_write_;
  std::thread thread_;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace platform::http

#endif  // PLATFORM_HTTP_LOOPBACK_LISTENER_H_
