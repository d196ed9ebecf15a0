// -----------------------------------------------------------------------------
// File: test_pipe.h
// -----------------------------------------------------------------------------
//
// Test support for the server's unit tests: a pipe whose write end is handed
// to a LineWriter and whose read end the test reads whole lines from, waiting
// (with a generous guard) for lines written by other threads.
//
// Example:
//
//   TestPipe pipe;
//   LineWriter writer(pipe.write_fd());
//   writer.WriteLine("x");
//   EXPECT_EQ(pipe.NextLine(), "x");

#ifndef KELVAR_SERVER_TESTING_TEST_PIPE_H_
#define KELVAR_SERVER_TESTING_TEST_PIPE_H_

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace kelvar_server {

class TestPipe {
 public:
  TestPipe() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;
  ~TestPipe() {
    CloseWrite();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }

  int read_fd() const { return fds_[0]; }
  int write_fd() const { return fds_[1]; }

  void CloseWrite() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

  // The next whole line without its line feed; nullopt when none arrives
  // within `timeout` or the write end is closed.
  std::optional<std::string> NextLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto pos = pending_.find('\n'); pos != std::string::npos) {
        std::string line = pending_.substr(0, pos);
        pending_.erase(0, pos + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd pfd{fds_[0], POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fds_[2];
  std::string pending_;
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_TESTING_TEST_PIPE_H_
