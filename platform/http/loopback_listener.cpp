/*
 * Serves HTTP on a loopback-only socket from one background thread. Bind accepts only loopback
 * hosts and makes the non-blocking listening socket and a stop pipe. Start moves a Server onto the
 * thread, which polls the pipe, the socket and every connection. Each connection reads a head,
 * writes the handler's answer, drains what the client still sends and is then removed. Stop writes
 * the pipe, joins the thread and closes the descriptors.
 */
#include "platform/http/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;
using process::UniqueFd;

constexpr size_t kReadChunk = 4096;
// After the answer: how long and how much of what the client still sends is
// read and dropped before the connection is closed.
constexpr auto kLinger = std::chrono::seconds(1);
constexpr size_t kMaxDrainBytes = 256 * 1024;
// Accepting pauses this long when the process is out of descriptors, rather
// than spinning on a listen queue it cannot empty.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// `size` tells bind how much of `storage` holds the sockaddr_in or sockaddr_in6.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = 0;
  std::string host{};  // as it will be shown, without brackets
};

Result<SocketAddress> LoopbackAddress(std::string_view host_text, int port) {
  std::string host(host_text);
  if (host == "localhost") host = "127.0.0.1";
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (port < 0 || port > 65535) return Error("invalid port " + std::to_string(port), kInvalidArgument);
  SocketAddress address;
  address.host = host;
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    in->sin_addr = v4;
    address.size = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6)) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    in6->sin6_addr = v6;
    address.size = sizeof(sockaddr_in6);
  } else {
    return Error(host + " is not a loopback address", kInvalidArgument);
  }
  return address;
}

// A colon marks an IPv6 literal, which gets brackets: ("::1", 8080) gives "[::1]:8080".
std::string JoinHostPort(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The port actually bound, which differs from the request when that was 0; -1 on failure, with
// errno left set for the caller.
int BoundPort(int fd) {
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) return -1;
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace

// The serving loop: one poll over the stop pipe, the listening socket and
// every open connection. Lives on the serving thread only.
class LoopbackListener::Server {
 public:
  Server(int listen_fd, int wake_fd, LoopbackListenerOptions options, Handler handler)
      : listen_fd_(listen_fd), wake_fd_(wake_fd), options_(options), handler_(std::move(handler)) {}

  // Serves until the stop pipe is written (OK) or polling fails.
  Status Run();

 private:
  // A connection only moves forward: kReading, then kWriting, kDraining and kDone, and it is
  // removed once done. It may skip to kDone when the peer goes or a deadline passes.
  enum class Phase { kReading, kWriting, kDraining, kDone };
  struct Connection {
    UniqueFd fd;
    Clock::time_point deadline;  // of the current phase
    Phase phase = Phase::kReading;
    std::string in{};     // the head received so far
    std::string out{};    // the answer
    size_t sent = 0;      // bytes of `out` already sent
    bool linger = false;  // the client may still be sending
    size_t drained = 0;
  };

  Status Accept(Clock::time_point now);
  void Service(Connection& c, short revents, Clock::time_point now);
  void Read(Connection& c, Clock::time_point now);
  void Respond(Connection& c, std::string_view head, Clock::time_point now);
  LoopbackResponse CallHandler(const LoopbackRequest& request);
  void Answer(Connection& c, const LoopbackResponse& response, bool with_body, bool linger, Clock::time_point now);
  void Write(Connection& c, Clock::time_point now);
  void Drain(Connection& c);
  int PollMillis(Clock::time_point now) const;

  const int listen_fd_;
  const int wake_fd_;
  const LoopbackListenerOptions options_;
  const Handler handler_;
  std::vector<Connection> connections_;
  // Until this time the listening socket is left out of poll.
  Clock::time_point accept_paused_until_{};
};

// The poll set is rebuilt on every pass: the pipe is at index 0, the listening socket at 1 only
// while accepting, and then one entry per connection in the order of connections_. That order is
// how revents are matched back, so accepting and erasing happen only after servicing.
Status LoopbackListener::Server::Run() {
  std::vector<pollfd> fds;
  bool stopping = false;
  while (true) {
    if (stopping && connections_.empty()) return OkStatus();
    Clock::time_point now = Clock::now();
    const bool accepting = !stopping && connections_.size() < options_.max_connections && now >= accept_paused_until_;
    fds.clear();
    // Once stopping, the pipe stays readable, so it is left out to keep poll from returning at
    // once.
    fds.push_back({stopping ? -1 : wake_fd_, POLLIN, 0});  // poll skips a negative descriptor
    if (accepting) fds.push_back({listen_fd_, POLLIN, 0});
    for (const Connection& c : connections_) {
      fds.push_back({c.fd.get(), static_cast<short>(c.phase == Phase::kWriting ? POLLOUT : POLLIN), 0});
    }
    if (::poll(fds.data(), fds.size(), PollMillis(now)) < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno(errno, "poll");
    }
    if (fds[0].revents != 0) {
      // An answer already made still goes out (within its own deadline): a
      // sign-in that ends as soon as its redirect arrives must not leave the
      // browser without the page of that redirect. A connection still
      // sending its head gets none.
      stopping = true;
      std::erase_if(connections_, [](const Connection& c) { return c.phase == Phase::kReading; });
      // Servicing is skipped this pass because erasing broke the match between fds and
      // connections_.
      continue;
    }
    now = Clock::now();
    const size_t first = accepting ? 2 : 1;
    for (size_t i = 0; i < connections_.size(); ++i) Service(connections_[i], fds[first + i].revents, now);
    std::erase_if(connections_, [](const Connection& c) { return c.phase == Phase::kDone; });
    if (accepting && fds[1].revents != 0) PLATFORM_RETURN_IF_ERROR(Accept(now));
  }
}

// Waits until the earliest connection deadline or the end of an accept pause, rounded up: a
// deadline 2.3 ms away gives 3. A deadline already past gives 0, and -1 (no time-out) means
// nothing is pending.
int LoopbackListener::Server::PollMillis(Clock::time_point now) const {
  std::optional<Clock::time_point> wake;
  for (const Connection& c : connections_) wake = wake ? std::min(*wake, c.deadline) : c.deadline;
  if (now < accept_paused_until_) wake = wake ? std::min(*wake, accept_paused_until_) : accept_paused_until_;
  if (!wake) return -1;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
  return static_cast<int>(std::max<decltype(wait)>(wait, 0));
}

// Accepts until the queue would block or the connection limit is reached, and each new connection
// gets read_timeout. Aborted connections are skipped. Running out of descriptors or memory pauses
// accepting for kAcceptPause, and any other error ends Run.
Status LoopbackListener::Server::Accept(Clock::time_point now) {
  while (connections_.size() < options_.max_connections) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      connections_.push_back(Connection{UniqueFd(fd), now + options_.read_timeout});
      continue;
    }
    switch (errno) {
      case EAGAIN: return OkStatus();
      case EINTR:
      case ECONNABORTED:
      case EPROTO: continue;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM: accept_paused_until_ = now + kAcceptPause; return OkStatus();
      default: return Error::FromErrno(errno, "accept");
    }
  }
  return OkStatus();
}

// The deadline is checked after any event is worked. A head cut off midway gets 408; a connection
// with no bytes yet, or one overrunning its writing or draining, is just dropped.
void LoopbackListener::Server::Service(Connection& c, short revents, Clock::time_point now) {
  if (revents != 0) {
    switch (c.phase) {
      case Phase::kReading: Read(c, now); break;
      case Phase::kWriting: Write(c, now); break;
      case Phase::kDraining: Drain(c); break;
      case Phase::kDone: break;
    }
  }
  if (c.phase == Phase::kDone || now < c.deadline) return;
  if (c.phase == Phase::kReading && !c.in.empty()) {
    Answer(c, LoopbackResponse{.status = 408}, true, true, now);
  } else {
    c.phase = Phase::kDone;
  }
}

void LoopbackListener::Server::Read(Connection& c, Clock::time_point now) {
  char buffer[kReadChunk];
  while (true) {
    ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {  // gone before a whole head arrived
      c.phase = Phase::kDone;
      return;
    }
    // The search starts three bytes back so that a terminator split across reads is still found:
    // with "\r\n\r" held and "\n" arriving, it begins at the first "\r".
    const size_t from = c.in.size() >= 3 ? c.in.size() - 3 : 0;
    c.in.append(buffer, static_cast<size_t>(n));
    const size_t end = c.in.find("\r\n\r\n", from);
    // A head with its terminator past max_head_bytes gets 431. Without a terminator yet, reaching
    // the limit is already too long.
    const bool too_long =
        end == std::string::npos ? c.in.size() >= options_.max_head_bytes : end + 4 > options_.max_head_bytes;
    if (too_long) {
      Answer(c, LoopbackResponse{.status = 431}, true, true, now);
      return;
    }
    if (end != std::string::npos) {
      Respond(c, std::string_view(c.in).substr(0, end), now);
      return;
    }
  }
}

// An unparsable head gets 400. A body, announced by Transfer-Encoding or a Content-Length other
// than "0", is never read, so linger is set and it is drained after the answer. HEAD answers carry
// no body.
void LoopbackListener::Server::Respond(Connection& c, std::string_view head, Clock::time_point now) {
  auto request = ParseRequestHead(head);
  if (!request.ok()) {
    Answer(c, LoopbackResponse{.status = 400}, true, false, now);
    return;
  }
  const std::string* length = request->headers.Find("Content-Length");
  const bool body = request->headers.Has("Transfer-Encoding") || (length != nullptr && *length != "0");
  Answer(c, CallHandler(*request), request->method != "HEAD", body, now);
}

LoopbackResponse LoopbackListener::Server::CallHandler(const LoopbackRequest& request) {
  // The handler's exceptions stop here, on the serving thread's edge.
  try {
    return handler_(request);
  } catch (...) {
    return LoopbackResponse{.status = 500};
  }
}

// The head read so far is dropped, and the writing phase gets a fresh read_timeout.
void LoopbackListener::Server::Answer(Connection& c, const LoopbackResponse& response, bool with_body, bool linger,
                                      Clock::time_point now) {
  c.in.clear();
  c.out = FormatResponse(response, with_body);
  c.sent = 0;
  c.linger = linger;
  c.phase = Phase::kWriting;
  c.deadline = now + options_.read_timeout;
}

void LoopbackListener::Server::Write(Connection& c, Clock::time_point now) {
  // An offset, not erasing what went out: moving the rest of a large answer
  // to the front after every partial send would be quadratic.
  while (c.sent < c.out.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error here instead of SIGPIPE.
    ssize_t n = ::send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      c.phase = Phase::kDone;
      return;
    }
    c.sent += static_cast<size_t>(n);
  }
  // Closing with unread bytes would reset the connection, and the client
  // could lose the answer: half-close, read what is there and, when the
  // client may still be sending (a body, a head cut short), what it sends
  // until it closes.
  ::shutdown(c.fd.get(), SHUT_WR);
  c.phase = Phase::kDraining;
  c.deadline = now + kLinger;
  Drain(c);
  // Without linger, only what has already arrived is read.
  if (!c.linger) c.phase = Phase::kDone;
}

// Returns to poll, still draining, when the socket would block. It ends the connection when the
// client closes or when more than kMaxDrainBytes have come; the kLinger deadline from Write bounds
// the wait.
void LoopbackListener::Server::Drain(Connection& c) {
  char buffer[kReadChunk];
  while (true) {
    ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) break;  // the client closed too
    c.drained += static_cast<size_t>(n);
    if (c.drained > kMaxDrainBytes) break;
  }
  c.phase = Phase::kDone;
}

// Binds and listens but serves nothing until Start. Errors name the requested host and port, and
// the returned listener reports the bound port.
Result<std::unique_ptr<LoopbackListener>> LoopbackListener::Bind(std::string_view host, int port,
                                                                 LoopbackListenerOptions options) {
  auto address = LoopbackAddress(host, port);
  if (!address.ok()) return address.error();
  const std::string where = "listen tcp " + JoinHostPort(address->host, port);
  UniqueFd fd(::socket(address->storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Error::FromErrno(errno, where + ": socket");
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->storage), address->size) != 0) {
    return Error::FromErrno(errno, where + ": bind");
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) return Error::FromErrno(errno, where + ": listen");
  int bound = BoundPort(fd.get());
  if (bound < 0) return Error::FromErrno(errno, where + ": getsockname");
  auto listener = std::unique_ptr<LoopbackListener>(new LoopbackListener(std::move(fd), address->host, bound, options));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return Error::FromErrno(errno, where + ": pipe");
  listener->wake_read_.reset(pipe_fds[0]);
  listener->wake_write_.reset(pipe_fds[1]);
  return listener;
}

LoopbackListener::LoopbackListener(UniqueFd socket, std::string host, int port, LoopbackListenerOptions options)
    : host_(std::move(host)), port_(port), options_(options), socket_(std::move(socket)) {}

LoopbackListener::~LoopbackListener() { Stop(); }

std::string LoopbackListener::HostPort() const { return JoinHostPort(host_, port_); }

// Allowed once and never after Stop. The Server uses the socket and pipe descriptors without
// owning them; they stay open until Stop has joined the thread. A failing or throwing Run reaches
// on_error, when it is set, wrapped as "serve host:port".
Status LoopbackListener::Start(Handler handler, ErrorCallback on_error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (started_ || stopped_) return Error("loopback listener " + HostPort() + ": already started or stopped");
  auto server = std::make_unique<Server>(socket_.get(), wake_read_.get(), options_, std::move(handler));
  try {
    thread_ = std::thread([server = std::move(server), on_error = std::move(on_error), where = HostPort()] {
      Status served = OkStatus();
      try {
        served = server->Run();
      } catch (const std::exception& e) {
        served = Error(e.what());
      }
      if (!served.ok() && on_error) on_error(Wrap("serve " + where, served.error()));
    });
  } catch (const std::system_error& e) {
    return Error("loopback listener " + HostPort() + ": start thread: " + e.what());
  }
  started_ = true;
  return OkStatus();
}

// Repeated calls do nothing. The pipe byte makes Run finish the answers already made and return,
// and the join comes before the close so the thread never polls closed descriptors.
void LoopbackListener::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopped_) return;
  stopped_ = true;
  if (thread_.joinable()) {
    const char wake = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_write_.get(), &wake, 1);
    thread_.join();
  }
  socket_.reset();
  wake_read_.reset();
  wake_write_.reset();
}

}  // namespace platform::http
