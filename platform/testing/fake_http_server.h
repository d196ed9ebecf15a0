// -----------------------------------------------------------------------------
// File: fake_http_server.h
// -----------------------------------------------------------------------------
//
// A scripted HTTP server on 127.0.0.1 for tests that play an outside service
// (a model API, the data platform, a gateway). It listens on a free port
// from construction to destruction, records every request, and answers from
// a script: per route a queue of answers used once each, then a standing
// answer or a handler function. An answer is either a whole response or a
// streamed one (server-sent events with pauses, a stall, a dropped
// connection).
//
// Example:
//
//   FakeHttpServer server;
//   server.Enqueue("POST", "/v1/chat/completions", FakeResponse::Json(R"({"error":"busy"})", 503));
//   server.Enqueue("POST", "/v1/chat/completions",
//                  FakeStream().Event(R"({"choices":[]})").Event("[DONE]"));
//   RunClientAgainst(server.Url("/v1"));
//   ASSERT_EQ(server.request_count(), 2u);
//   EXPECT_EQ(server.request(0).Header("Authorization"), "Bearer k");
//
//   auto gate = std::make_shared<StallGate>();
//   server.Respond("GET", "/events", FakeStream().Event("a").Stall(gate).Event("b"));
//   ... start the client on another thread ...
//   ASSERT_TRUE(gate->WaitStalled());    // "a" is on the wire
//   cancel();                            // the client goes away
//   EXPECT_TRUE(gate->WaitClientGone());
//
// Routes: `method` "*" matches every method and `path` "*" every path; the
// path is compared without its query. A request no script answers gets 404
// with the text "fake server: nothing scripted for <METHOD> <path>" (and is
// recorded like every other). Queued answers come first, in order; then the
// standing answer or handler of the route. Among the matching routes that
// still have an answer the most specific wins: an exact path before an exact
// method, both before wildcards.
//
// A connection that makes no progress (a request that does not arrive, an
// answer the client does not read) is dropped only after ten minutes, far
// beyond any test's own deadline: a starved client never loses its answer
// midway.
//
// The server never compresses its answers (whatever Accept-Encoding the
// client sends), so what a script says is what goes on the wire.
//
// Threads: the server answers on its own threads. Every method may be called
// from any thread, also while requests are being answered; handlers run on a
// server thread, several at once when requests overlap. The destructor ends
// stalled and paused streams (dropping their connections), closes kept-alive
// connections, stops the server and joins its threads. The process
// ignores SIGPIPE once a server has been made (a client that goes away must
// not kill the test).

#ifndef PLATFORM_TESTING_FAKE_HTTP_SERVER_H_
#define PLATFORM_TESTING_FAKE_HTTP_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/http/headers.h"

namespace platform::testing {

// One request as the server received it.
struct RecordedRequest {
  std::string method{};
  std::string path{};   // percent-decoded, without the query
  std::string query{};  // raw, without the "?"; "" when none
  http::Headers headers{};
  std::string body{};
  int remote_port = 0;  // the client's port: equal ports mean a reused connection

  // The first value of header `name` ("" when absent).
  std::string Header(std::string_view name) const { return headers.Get(name); }
  // The first value of query parameter `name`, decoded ("" when absent).
  std::string Param(std::string_view name) const;
};

// A whole answer.
struct FakeResponse {
  int status = 200;
  http::Headers headers{};
  std::string body{};

  // `body` with Content-Type application/json.
  static FakeResponse Json(std::string body, int status = 200);
  // `body` with Content-Type text/plain; charset=utf-8.
  static FakeResponse Text(std::string body, int status = 200);
  // An empty answer with a Location header.
  static FakeResponse Redirect(const std::string& location, int status = 302);

  // Adds a header; returns *this for chaining.
  FakeResponse& WithHeader(std::string_view name, std::string_view value);
};

// The meeting point between a stalled stream and the test. Make it with
// std::make_shared and hand it to FakeStream::Stall. Thread-safe.
class StallGate {
 public:
  // Lets the stalled stream go on (and every later stall on this gate pass
  // at once).
  void Release();

  // Waits until a stream has reached the stall; false after `timeout`.
  bool WaitStalled(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Waits until the server noticed, during the stall, that the client has
  // closed the connection; false after `timeout`. While stalled the server
  // probes the connection every 50 ms with an event-stream comment line
  // (":\n"), which event-stream readers ignore.
  bool WaitClientGone(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Server side: marks the stall as reached, then waits up to `timeout` for
  // Release; true when released.
  bool Stall(std::chrono::milliseconds timeout);
  // Server side: records that the client went away.
  void MarkClientGone();

 private:
  mutable std::mutex mu_;  // guards the flags below
  mutable std::condition_variable cv_;
  bool released_ = false;
  bool stalled_ = false;
  bool client_gone_ = false;
};

// A streamed answer: its head at once, then the body in chunks (chunked
// transfer encoding), each written as soon as the previous one and its
// pause are done. Content-Type is text/event-stream unless a header says
// otherwise.
class FakeStream {
 public:
  struct Step {
    std::string bytes{};
    std::chrono::milliseconds pause{0};
    std::shared_ptr<StallGate> gate{};  // a stall when set
  };

  FakeStream& Status(int status);
  FakeStream& WithHeader(std::string_view name, std::string_view value);

  // Writes `bytes` as they are, after waiting `pause_before`.
  FakeStream& Write(std::string bytes, std::chrono::milliseconds pause_before = {});
  // Writes one event "data: <data>\n\n" (one data line per line of `data`),
  // after waiting `pause_before`.
  FakeStream& Event(std::string_view data, std::chrono::milliseconds pause_before = {});
  // Waits here until `gate` is released, the client goes away (which ends the
  // answer) or the server stops.
  FakeStream& Stall(std::shared_ptr<StallGate> gate);
  // Ends the answer by closing the connection without the final chunk, as a
  // dropped stream would.
  FakeStream& CutShort();

  int status() const { return status_; }
  const http::Headers& headers() const { return headers_; }
  const std::vector<Step>& steps() const { return steps_; }
  bool cut_short() const { return cut_short_; }

 private:
  int status_ = 200;
  http::Headers headers_;
  std::vector<Step> steps_;
  bool cut_short_ = false;
};

using FakeReply = std::variant<FakeResponse, FakeStream>;
using FakeHandler = std::function<FakeReply(const RecordedRequest&)>;

class FakeHttpServer {
 public:
  // Starts listening on 127.0.0.1 at a free port; serving when this returns.
  // A server that cannot start fails the current test (ADD_FAILURE) and
  // answers nothing.
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // base_url() + path
  std::string Url(std::string_view path) const;

  // Queues an answer used once, after the ones queued before it.
  void Enqueue(std::string_view method, std::string_view path, FakeReply reply);
  // The answer for every request of the route once its queue is empty.
  void Respond(std::string_view method, std::string_view path, FakeReply reply);
  // Like Respond, with the answer made by `handler` per request.
  void Handle(std::string_view method, std::string_view path, FakeHandler handler);

  // Every request received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;
  // The i-th request (0-based); an empty record and a test failure when there
  // is none.
  RecordedRequest request(size_t i) const;
  // Waits until at least `n` requests have arrived; false after `timeout`.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::testing

#endif  // PLATFORM_TESTING_FAKE_HTTP_SERVER_H_
