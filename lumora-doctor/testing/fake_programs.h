// -----------------------------------------------------------------------------
// File: fake_programs.h
// -----------------------------------------------------------------------------
//
// Test helpers of the diagnostics: fake programs in folders of a temporary
// root, for tests of how the doctor finds and runs them, a named pipe
// through which a fake tells the test where it got or waits for its
// go-ahead, and a wait for a process the doctor should have killed.
//
// Example:
//
//   TempDir root;
//   std::string codex = Script(root, "bin", "codex", "echo 1.0\n");
//   Fifo ready(root.Join("ready"));   // the fake: echo "$$" > .../ready
//   std::optional<std::string> line = ready.ReadLine();
//   EXPECT_TRUE(ProcessEnds(grandchild_pid));
//
// For tests only.

#ifndef LUMORA_DOCTOR_TESTING_FAKE_PROGRAMS_H_
#define LUMORA_DOCTOR_TESTING_FAKE_PROGRAMS_H_

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/testing/program.h"

namespace lumora_doctor::testing {

// WriteScript into `dir` under `root`, making the folder first; the script's
// path.
inline std::string Script(const platform::testing::TempDir& root, const std::string& dir, const std::string& name,
                          const std::string& body) {
  root.WriteFile(dir + "/.keep", "");
  return platform::testing::WriteScript(root.Join(dir), name, body);
}

// A named pipe that a fake program writes a line into when it gets
// somewhere, or reads a line from to wait for the test. The test holds it
// open for reading and writing, so that the fake's open never blocks and
// what either side writes waits in it until read. One direction per pipe.
class Fifo {
 public:
  explicit Fifo(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) == 0) fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  ~Fifo() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  const std::string& path() const { return path_; }

  // The next line a fake wrote, without its line feed; nullopt when none
  // comes within `guard`, which only bounds a test whose fake never writes.
  std::optional<std::string> ReadLine(std::chrono::milliseconds guard = std::chrono::seconds(60)) {
    const auto give_up = std::chrono::steady_clock::now() + guard;
    for (;;) {
      if (size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      struct pollfd p {
        fd_, POLLIN, 0
      };
      if (fd_ < 0 || left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      char chunk[256];
      ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got > 0) buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  // Writes `line` and a line feed for a fake that waits on the pipe.
  bool WriteLine(std::string_view line) {
    std::string data = std::string(line) + "\n";
    return fd_ >= 0 && ::write(fd_, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::string buffer_;  // read, not yet given out
};

// True once process `pid` (any process, not only a child) has ended: it is
// gone or a zombie. A killed process may still be on its way out when its
// killer returns, so this waits for the exit itself; `guard` only bounds a
// test whose process was never killed.
inline bool ProcessEnds(pid_t pid, std::chrono::milliseconds guard = std::chrono::seconds(30)) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  struct pollfd p {
    fd, POLLIN, 0
  };
  int ready = ::poll(&p, 1, static_cast<int>(guard.count()));
  ::close(fd);
  return ready == 1;
}

}  // namespace lumora_doctor::testing

#endif  // LUMORA_DOCTOR_TESTING_FAKE_PROGRAMS_H_
