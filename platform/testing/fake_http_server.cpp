#include "platform/testing/fake_http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <thread>
#include <utility>

#include "platform/http/url.h"
#include "platform/text/utf8.h"

// ThreadSanitizer builds: the system's cpp-httplib is a shared library built
// without the sanitizer. ThreadSanitizer sees the calls it makes into the C
// library (allocations, copies, compares) but not the ordering between its
// threads, which lives in code it cannot see, and would report races whose
// two sides are both inside that library. Those calls are ignored
// (called_from_lib: calls made from the library itself, not the code it
// calls back); a report-wide suppression naming the library would also hide
// every race of our own handlers, which run under its frames.
#if defined(__SANITIZE_THREAD__)
#define PLATFORM_TESTING_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLATFORM_TESTING_UNDER_TSAN 1
#endif
#endif
#if defined(PLATFORM_TESTING_UNDER_TSAN)
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
#endif

namespace platform::testing {
namespace {

using std::chrono::milliseconds;

// How often a stalled stream checks its gate, the server's stop and the
// client's connection.
constexpr milliseconds kStallProbe{50};
// Workers answering requests; each kept-alive client connection holds one.
constexpr size_t kWorkerThreads = 16;
// How long a connection may make no progress (a request that does not
// arrive, an answer the client does not take) before the server drops it.
// httplib's 5 s is within reach of a starved test machine: a client starved
// of CPU while it reads a large answer lost its connection midway. This is
// beyond every test's own deadline, which says what did not happen; the
// destructor ends such connections at once anyway.
constexpr std::chrono::seconds kConnectionPatience{600};
// httplib compresses answers for clients that accept gzip. Scripts must go
// on the wire as written, so the header is hidden from httplib under this
// name before routing and restored when the request is recorded.
constexpr const char* kHiddenAcceptEncoding = "X-Fake-Server-Accept-Encoding";

// Calls `fn(fd, connected)` for every socket of this process whose local
// port is `port`: the listening socket (not connected) and the connections
// it accepted. httplib keeps these descriptors to itself; the few fixes
// below need them.
template <typename Fn>
void ForEachSocketOnPort(int port, Fn fn) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 || local.ss_family != AF_INET) continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port) continue;
    fn(fd, getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0);
  }
  closedir(dir);
}

// httplib listens with a backlog of 5: a burst of parallel clients would see
// dropped connection attempts and retry after a second. Calling listen again
// enlarges the queue.
void EnlargeBacklog(int port) {
  ForEachSocketOnPort(port, [](int fd, bool connected) {
    if (!connected) listen(fd, SOMAXCONN);
  });
}

// Shuts down (without closing: httplib owns them) the connections accepted
// on `port`. httplib lets an idle kept-alive connection wait for its next
// request until the keep-alive time-out, even while stopping; this makes the
// wait end at once.
void ShutdownAcceptedConnections(int port) {
  ForEachSocketOnPort(port, [](int fd, bool connected) {
    if (connected) shutdown(fd, SHUT_RDWR);
  });
}

bool WaitFlag(std::mutex& mu, std::condition_variable& cv, const bool& flag, milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu);
  return cv.wait_for(lock, timeout, [&] { return flag; });
}

RecordedRequest Record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  if (size_t q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
  for (const auto& [name, value] : req.headers) {
    // httplib adds these for its own bookkeeping; they never came from the client.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    r.headers.Add(text::EqualFoldAscii(name, kHiddenAcceptEncoding) ? "Accept-Encoding" : name, value);
  }
  r.body = req.body;
  r.remote_port = req.remote_port;
  return r;
}

}  // namespace

std::string RecordedRequest::Param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    size_t eq = pair.find('=');
    auto key = http::Unescape(pair.substr(0, eq), true);
    if (!key.ok() || *key != name) continue;
    if (eq == std::string_view::npos) return {};
    auto value = http::Unescape(pair.substr(eq + 1), true);
    return value.ok() ? *value : std::string();
  }
  return {};
}

FakeResponse FakeResponse::Json(std::string body, int status) {
  FakeResponse r{status, {}, std::move(body)};
  r.headers.Add("Content-Type", "application/json");
  return r;
}

FakeResponse FakeResponse::Text(std::string body, int status) {
  FakeResponse r{status, {}, std::move(body)};
  r.headers.Add("Content-Type", "text/plain; charset=utf-8");
  return r;
}

FakeResponse FakeResponse::Redirect(const std::string& location, int status) {
  FakeResponse r{status, {}, {}};
  r.headers.Add("Location", location);
  return r;
}

FakeResponse& FakeResponse::WithHeader(std::string_view name, std::string_view value) {
  headers.Add(name, value);
  return *this;
}

void StallGate::Release() {
  std::lock_guard<std::mutex> lock(mu_);
  released_ = true;
  cv_.notify_all();
}

bool StallGate::WaitStalled(milliseconds timeout) const { return WaitFlag(mu_, cv_, stalled_, timeout); }

bool StallGate::WaitClientGone(milliseconds timeout) const { return WaitFlag(mu_, cv_, client_gone_, timeout); }

bool StallGate::Stall(milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!stalled_) {
    stalled_ = true;
    cv_.notify_all();
  }
  return cv_.wait_for(lock, timeout, [&] { return released_; });
}

void StallGate::MarkClientGone() {
  std::lock_guard<std::mutex> lock(mu_);
  client_gone_ = true;
  cv_.notify_all();
}

FakeStream& FakeStream::Status(int status) {
  status_ = status;
  return *this;
}

FakeStream& FakeStream::WithHeader(std::string_view name, std::string_view value) {
  headers_.Add(name, value);
  return *this;
}

FakeStream& FakeStream::Write(std::string bytes, milliseconds pause_before) {
  steps_.push_back(Step{std::move(bytes), pause_before, nullptr});
  return *this;
}

FakeStream& FakeStream::Event(std::string_view data, milliseconds pause_before) {
  std::string bytes;
  size_t start = 0;
  while (true) {
    size_t nl = data.find('\n', start);
    bytes += "data: ";
    bytes += data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    bytes += "\n";
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  bytes += "\n";
  return Write(std::move(bytes), pause_before);
}

FakeStream& FakeStream::Stall(std::shared_ptr<StallGate> gate) {
  steps_.push_back(Step{{}, milliseconds(0), std::move(gate)});
  return *this;
}

FakeStream& FakeStream::CutShort() {
  cut_short_ = true;
  return *this;
}

struct FakeHttpServer::Impl {
  struct Route {
    std::string method;
    std::string path;
    std::deque<FakeReply> queue;
    FakeHandler standing;
  };

  httplib::Server server;
  std::thread thread;
  int port = -1;

  mutable std::mutex mu;               // guards routes, requests and stopping
  mutable std::condition_variable cv;  // signals new requests and stopping
  std::vector<Route> routes;
  std::vector<RecordedRequest> requests;
  bool stopping = false;

  Route& RouteFor(std::string_view method, std::string_view path);
  // The reply for `r` (a 404 when nothing is scripted).
  FakeReply Choose(const RecordedRequest& r);
  void Serve(const httplib::Request& req, httplib::Response& res);
  void WriteWhole(const FakeResponse& reply, httplib::Response& res);
  void WriteStream(FakeStream stream, httplib::Response& res);
  // Runs the steps of a stream; false ends the answer without its last chunk.
  bool RunStream(const FakeStream& stream, httplib::DataSink& sink);
  // Sleeps `d` unless the server stops first; false when it stops.
  bool Pause(milliseconds d);
  bool Stopping() const;
};

FakeHttpServer::Impl::Route& FakeHttpServer::Impl::RouteFor(std::string_view method, std::string_view path) {
  for (Route& r : routes) {
    if (r.method == method && r.path == path) return r;
  }
  routes.push_back(Route{std::string(method), std::string(path), {}, nullptr});
  return routes.back();
}

FakeReply FakeHttpServer::Impl::Choose(const RecordedRequest& r) {
  FakeHandler handler;
  {
    std::lock_guard<std::mutex> lock(mu);
    Route* best = nullptr;
    int best_score = -1;
    for (Route& route : routes) {
      bool method_ok = route.method == "*" || route.method == r.method;
      bool path_ok = route.path == "*" || route.path == r.path;
      if (!method_ok || !path_ok || (route.queue.empty() && !route.standing)) continue;
      int score = (route.path != "*") * 2 + (route.method != "*");
      if (score > best_score) {
        best = &route;
        best_score = score;
      }
    }
    if (best != nullptr && !best->queue.empty()) {
      FakeReply reply = std::move(best->queue.front());
      best->queue.pop_front();
      return reply;
    }
    if (best != nullptr) handler = best->standing;
  }
  if (handler) return handler(r);
  return FakeResponse::Text("fake server: nothing scripted for " + r.method + " " + r.path, 404);
}

void FakeHttpServer::Impl::Serve(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest r = Record(req);
  {
    std::lock_guard<std::mutex> lock(mu);
    requests.push_back(r);
    cv.notify_all();
  }
  FakeReply reply = Choose(r);
  if (auto* whole = std::get_if<FakeResponse>(&reply)) {
    WriteWhole(*whole, res);
  } else {
    WriteStream(std::get<FakeStream>(std::move(reply)), res);
  }
}

void FakeHttpServer::Impl::WriteWhole(const FakeResponse& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const http::Header& h : reply.headers) res.set_header(h.name, h.value);
  res.body = reply.body;
}

void FakeHttpServer::Impl::WriteStream(FakeStream stream, httplib::Response& res) {
  res.status = stream.status();
  std::string content_type = "text/event-stream";
  for (const http::Header& h : stream.headers()) {
    if (text::EqualFoldAscii(h.name, "Content-Type")) {
      content_type = h.value;
    } else {
      res.set_header(h.name, h.value);
    }
  }
  auto shared = std::make_shared<FakeStream>(std::move(stream));
  res.set_chunked_content_provider(content_type, [this, shared](size_t, httplib::DataSink& sink) {
    if (!RunStream(*shared, sink)) return false;
    sink.done();
    return true;
  });
}

bool FakeHttpServer::Impl::RunStream(const FakeStream& stream, httplib::DataSink& sink) {
  for (const FakeStream::Step& step : stream.steps()) {
    if (step.gate) {
      while (!step.gate->Stall(kStallProbe)) {
        if (Stopping()) return false;
        // A write to a connection the client closed fails (at the latest on
        // the second probe); the comment line is invisible to event readers.
        if (!sink.write(":\n", 2)) {
          step.gate->MarkClientGone();
          return false;
        }
      }
      continue;
    }
    if (step.pause.count() > 0 && !Pause(step.pause)) return false;
    if (!step.bytes.empty() && !sink.write(step.bytes.data(), step.bytes.size())) return false;
  }
  return !stream.cut_short();
}

bool FakeHttpServer::Impl::Pause(milliseconds d) {
  std::unique_lock<std::mutex> lock(mu);
  return !cv.wait_for(lock, d, [&] { return stopping; });
}

bool FakeHttpServer::Impl::Stopping() const {
  std::lock_guard<std::mutex> lock(mu);
  return stopping;
}

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  // A client that hangs up must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  Impl* impl = impl_.get();
  impl->server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  impl->server.set_tcp_nodelay(true);
  impl->server.set_read_timeout(kConnectionPatience);
  impl->server.set_write_timeout(kConnectionPatience);
  impl->server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // httplib hands handlers a const request, but the object is its own
    // mutable local; renaming the header keeps httplib from compressing.
    auto& mutable_req = const_cast<httplib::Request&>(req);
    auto range = mutable_req.headers.equal_range("Accept-Encoding");
    std::vector<std::string> values;
    for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
    mutable_req.headers.erase("Accept-Encoding");
    for (auto& v : values) mutable_req.headers.emplace(kHiddenAcceptEncoding, v);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto serve = [impl](const httplib::Request& req, httplib::Response& res) { impl->Serve(req, res); };
  impl->server.Get(".*", serve);
  impl->server.Post(".*", serve);
  impl->server.Put(".*", serve);
  impl->server.Patch(".*", serve);
  impl->server.Delete(".*", serve);
  impl->server.Options(".*", serve);

  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port < 0) {
    ADD_FAILURE() << "fake server: cannot listen on 127.0.0.1";
    return;
  }
  EnlargeBacklog(impl->port);
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // The socket accepts connections already; wait for the accept loop so that
  // a quick destruction finds a running server to stop.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!impl->server.is_running() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(milliseconds(1));
  }
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
    impl_->cv.notify_all();
  }
  impl_->server.stop();
  if (impl_->port >= 0) ShutdownAcceptedConnections(impl_->port);
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeHttpServer::port() const { return impl_->port; }

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string FakeHttpServer::Url(std::string_view path) const { return base_url() + std::string(path); }

void FakeHttpServer::Enqueue(std::string_view method, std::string_view path, FakeReply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->RouteFor(method, path).queue.push_back(std::move(reply));
}

void FakeHttpServer::Respond(std::string_view method, std::string_view path, FakeReply reply) {
  Handle(method, path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakeHttpServer::Handle(std::string_view method, std::string_view path, FakeHandler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->RouteFor(method, path).standing = std::move(handler);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

size_t FakeHttpServer::request_count() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests.size();
}

RecordedRequest FakeHttpServer::request(size_t i) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (i >= impl_->requests.size()) {
    ADD_FAILURE() << "fake server: no request " << i << " (received " << impl_->requests.size() << ")";
    return {};
  }
  return impl_->requests[i];
}

bool FakeHttpServer::WaitForRequests(size_t n, milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->requests.size() >= n; });
}

}  // namespace platform::testing
