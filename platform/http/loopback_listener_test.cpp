#include "platform/http/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform::http {
namespace {

using namespace std::chrono_literals;
using process::UniqueFd;

// Plays a client on 127.0.0.1. Every wait is capped far above what a passing
// test needs (`wait_cap` for each send and receive), so a hang fails the
// test instead of stalling it.
UniqueFd Connect(int port, std::chrono::seconds wait_cap = 30s) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  timeval cap{.tv_sec = static_cast<time_t>(wait_cap.count()), .tv_usec = 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &cap, sizeof cap);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &cap, sizeof cap);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
  return fd;
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Everything up to the server's close; "<error N>" appended when the
// connection broke (a reset, or the connection's cap).
std::string ReadToEnd(int fd) {
  std::string out;
  char buffer[4096];
  while (true) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return out;
    if (n < 0) return out + "<error " + std::to_string(errno) + ">";
    out.append(buffer, static_cast<size_t>(n));
  }
}

std::string RoundTrip(int port, std::string_view request) {
  UniqueFd fd = Connect(port);
  if (!fd) return "<connect failed>";
  if (!SendAll(fd.get(), request)) return "<send failed>";
  return ReadToEnd(fd.get());
}

std::string StatusLineOf(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// More than the socket buffers of a connection hold: its answer is still
// being written while the client does not read.
constexpr size_t kBigBody = 32 << 20;

// A listener on 127.0.0.1 whose handler echoes what it parsed.
class LoopbackListenerTest : public ::testing::Test {
 protected:
  void Serve(LoopbackListenerOptions options = {}) {
    auto listener = LoopbackListener::Bind("127.0.0.1", 0, options);
    ASSERT_TRUE(listener.ok()) << listener.error().text();
    listener_ = std::move(*listener);
    ASSERT_TRUE(listener_
                    ->Start([this](const LoopbackRequest& r) {
                      ++calls_;
                      if (r.path == "/throw") throw std::runtime_error("handler failed");
                      if (r.path == "/big") {
                        MarkBigAnswered();
                        return LoopbackResponse{.status = 200, .body = std::string(kBigBody, 'x')};
                      }
                      return LoopbackResponse{.status = r.path == "/missing" ? 404 : 200,
                                              .headers = {{"Content-Type", "text/plain"}},
                                              .body = r.method + " " + r.path + " code=" + r.Query("code")};
                    })
                    .ok());
  }

  // Waits until the handler has taken a request for /big, so that its
  // answer is made as soon as the serving thread next looks at the
  // connection; false after `guard`, far beyond what a starved machine
  // needs.
  bool AwaitBigAnswered(std::chrono::seconds guard = 120s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, guard, [this] { return big_answered_; });
  }

  std::unique_ptr<LoopbackListener> listener_;
  std::atomic<int> calls_{0};

 private:
  void MarkBigAnswered() {
    std::lock_guard lock(mu_);
    big_answered_ = true;
    cv_.notify_all();
  }

  std::mutex mu_;  // guards big_answered_
  std::condition_variable cv_;
  bool big_answered_ = false;
};

TEST_F(LoopbackListenerTest, AnswersEachRequestAndCloses) {
  Serve();
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"handled", "GET /cb?code=a+b HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 16\r\nContent-Type: text/plain\r\n\r\nGET /cb code=a "
       "b"},
      {"HEAD gets no body", "HEAD /cb HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 14\r\nContent-Type: text/plain\r\n\r\n"},
      {"handler's status", "GET /missing HTTP/1.0\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 18\r\nContent-Type: text/plain\r\n\r\n"
       "GET /missing code="},
      {"malformed", "FOO /cb HTTP/1.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      {"handler throws", "GET /throw HTTP/1.1\r\n\r\n",
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      // Nothing after the first request is read as another one.
      {"one request per connection", "GET /cb?code=1 HTTP/1.1\r\n\r\nGET /cb?code=2 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 14\r\nContent-Type: text/plain\r\n\r\nGET /cb code=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(listener_->port(), c.request), c.answer) << c.name;
  EXPECT_EQ(calls_, 5);
}

// The body is never handed over but read, also after the answer: closing a
// connection with bytes still arriving resets it, and some client stacks
// then drop an answer they have not read yet.
TEST_F(LoopbackListenerTest, BodyStillComingDoesNotResetTheAnswer) {
  Serve();
  UniqueFd fd = Connect(listener_->port());
  ASSERT_TRUE(SendAll(fd.get(), "POST /cb?code=1 HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'b')));
  pollfd answered{.fd = fd.get(), .events = POLLIN, .revents = 0};
  ASSERT_EQ(::poll(&answered, 1, 30000), 1);
  SendAll(fd.get(), std::string(99000, 'b'));
  EXPECT_EQ(
      ReadToEnd(fd.get()),
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 15\r\nContent-Type: text/plain\r\n\r\nPOST /cb code=1");
}

TEST_F(LoopbackListenerTest, OversizedHeadRefused) {
  Serve({.max_head_bytes = 1024});
  const std::string status = "HTTP/1.1 431 Request Header Fields Too Large";
  // Still coming when the limit is reached.
  EXPECT_EQ(StatusLineOf(RoundTrip(listener_->port(), "GET /cb HTTP/1.1\r\nX: " + std::string(8000, 'x'))), status);
  // Complete, but one byte too long.
  std::string head = "GET /cb HTTP/1.1\r\nX: \r\n\r\n";
  head.insert(head.size() - 4, std::string(1025 - head.size(), 'x'));
  EXPECT_EQ(StatusLineOf(RoundTrip(listener_->port(), head)), status);
  head.erase(head.size() - 5, 1);  // exactly the limit
  EXPECT_EQ(StatusLineOf(RoundTrip(listener_->port(), head)), "HTTP/1.1 200 OK");
  EXPECT_EQ(calls_, 1);
}

TEST_F(LoopbackListenerTest, SlowClientTimesOut) {
  Serve({.read_timeout = 200ms});
  UniqueFd silent = Connect(listener_->port());
  UniqueFd partial = Connect(listener_->port());
  ASSERT_TRUE(SendAll(partial.get(), "GET /cb HTTP/1.1\r\nHost: x\r\n"));
  EXPECT_EQ(ReadToEnd(partial.get()), "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(ReadToEnd(silent.get()), "");  // closed without an answer
  EXPECT_EQ(calls_, 0);
}

TEST_F(LoopbackListenerTest, IdleConnectionDoesNotHoldUpOthers) {
  // Far longer than the client's 30 s cap: served one after the other, the
  // second request would fail.
  Serve({.read_timeout = 120s});
  UniqueFd idle = Connect(listener_->port());
  ASSERT_TRUE(SendAll(idle.get(), "GET /cb"));
  EXPECT_EQ(StatusLineOf(RoundTrip(listener_->port(), "GET /cb HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(LoopbackListenerTest, StopWhileClientConnected) {
  Serve({.read_timeout = 120s});
  UniqueFd connected = Connect(listener_->port());
  ASSERT_TRUE(SendAll(connected.get(), "GET /cb HTTP/1.1\r\n"));
  ASSERT_EQ(StatusLineOf(RoundTrip(listener_->port(), "GET /cb HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
  listener_->Stop();  // returns although the client never finishes its head
  EXPECT_EQ(ReadToEnd(connected.get()).find("HTTP/"), std::string::npos);
  EXPECT_FALSE(Connect(listener_->port()));  // refused from now on
  listener_->Stop();
  EXPECT_FALSE(listener_->Start([](const LoopbackRequest&) { return LoopbackResponse{}; }).ok());
}

// A caller may stop as soon as the handler has seen the request (a sign-in
// ends on its redirect): the answer already made still reaches the client.
TEST_F(LoopbackListenerTest, StopSendsTheAnswersAlreadyMade) {
  // How fast a loaded machine moves the big answer is not this test's
  // matter: the answer's write deadline and the client's cap on each read
  // lie far beyond what a starved machine needs.
  Serve({.read_timeout = 600s});
  UniqueFd fd = Connect(listener_->port(), 300s);
  ASSERT_TRUE(SendAll(fd.get(), "GET /big HTTP/1.1\r\n\r\n"));
  // The handler has run: the serving thread makes the answer before it looks
  // at the stop.
  ASSERT_TRUE(AwaitBigAnswered()) << "the listener did not call the handler for GET /big within 120 s";
  std::atomic<bool> stopping{false};
  std::thread stopper([&] {
    stopping = true;
    listener_->Stop();
  });
  while (!stopping) std::this_thread::yield();
  const std::string answer = ReadToEnd(fd.get());
  stopper.join();
  EXPECT_EQ(answer.size() - answer.find("\r\n\r\n") - 4, kBigBody) << StatusLineOf(answer);
  EXPECT_FALSE(Connect(listener_->port()));
}

TEST(LoopbackListenerBindTest, LoopbackAddressesOnly) {
  for (const char* host : {"10.0.0.1", "0.0.0.0", "::", "example.com", ""}) {
    auto listener = LoopbackListener::Bind(host, 0);
    ASSERT_FALSE(listener.ok()) << host;
    EXPECT_EQ(listener.error().text(), std::string(host) + " is not a loopback address");
  }
  auto local = LoopbackListener::Bind("localhost", 0);
  ASSERT_TRUE(local.ok()) << local.error().text();
  EXPECT_EQ((*local)->host(), "127.0.0.1");
  EXPECT_GT((*local)->port(), 0);
  EXPECT_EQ((*local)->HostPort(), "127.0.0.1:" + std::to_string((*local)->port()));

  auto taken = LoopbackListener::Bind("127.0.0.1", (*local)->port());
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().text(),
            "listen tcp 127.0.0.1:" + std::to_string((*local)->port()) + ": bind: address already in use");

  auto v6 = LoopbackListener::Bind("[::1]", 0);
  if (!v6.ok()) GTEST_SKIP() << "no IPv6 loopback here: " << v6.error().text();
  EXPECT_EQ((*v6)->host(), "::1");
  EXPECT_EQ((*v6)->HostPort(), "[::1]:" + std::to_string((*v6)->port()));
}

}  // namespace
}  // namespace platform::http
