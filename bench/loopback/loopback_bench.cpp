// The loopback listener writing one large answer through a small socket
// buffer, so that its socket takes each answer in thousands of partial
// sends. Time per byte must not grow with the size of the answer: a writer
// that moved the unsent rest to the front after every partial send costs
// time quadratic in it (16 MiB then take ten times as long as here), and the
// fitted complexity below ("BigO") reads N^2 instead of N.
//
//   build-release/bench/loopback/loopback_bench --benchmark_min_time=0.2

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/http/loopback_listener.h"
#include "platform/process/unique_fd.h"

namespace {

using platform::http::LoopbackListener;
using platform::http::LoopbackRequest;
using platform::http::LoopbackResponse;
using platform::process::UniqueFd;

// The socket buffers on both ends: small, so that the server's sends come
// back partial again and again.
constexpr int kSocketBuffer = 8 * 1024;
constexpr size_t kReadChunk = 4096;

// Gives the listening socket on `port` of this process a small send buffer,
// which the connections it accepts inherit. The listener keeps its socket to
// itself; the descriptors of the process are searched for it.
bool ShrinkSendBuffers(int port) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    int listening = 0;
    socklen_t flag_size = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != port || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_size) != 0 ||
        listening == 0) {
      continue;
    }
    int buffer = kSocketBuffer;
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer) == 0;
  }
  return false;
}

// A listener whose answer to "/<n>" is a body of n bytes.
std::unique_ptr<LoopbackListener> StartListener() {
  auto listener = LoopbackListener::Bind("127.0.0.1", 0, {.read_timeout = std::chrono::seconds(600)});
  if (!listener.ok() || !ShrinkSendBuffers((*listener)->port())) return nullptr;
  auto started = (*listener)->Start([](const LoopbackRequest& r) {
    return LoopbackResponse{.status = 200, .body = std::string(std::strtoull(r.path.c_str() + 1, nullptr, 10), 'x')};
  });
  if (!started.ok()) return nullptr;
  return std::move(*listener);
}

// Asks for `size` bytes and reads the answer to its end in small reads; the
// bytes read, or 0 when the exchange failed.
size_t Fetch(int port, size_t size) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int buffer = kSocketBuffer;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  const std::string request = "GET /" + std::to_string(size) + " HTTP/1.1\r\n\r\n";
  if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
  size_t total = 0;
  char chunk[kReadChunk];
  while (true) {
    ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
    if (n < 0) return 0;
    if (n == 0) return total;
    total += static_cast<size_t>(n);
  }
}

void BM_LargeAnswerInPartialSends(benchmark::State& state) {
  auto listener = StartListener();
  if (listener == nullptr) {
    state.SkipWithError("cannot listen on 127.0.0.1 with a small send buffer");
    return;
  }
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    const size_t got = Fetch(listener->port(), size);
    if (got <= size) {
      state.SkipWithError("the answer did not arrive whole");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LargeAnswerInPartialSends)
    ->RangeMultiplier(4)
    ->Range(1 << 20, 16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()  // the cost lies on the serving thread, not on the one measured
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
