// Drives the built kelvar-server over raw pipes, as a host that reads its
// output only when it chooses: a host that closes the server's input while a
// turn is writing a line far larger than the pipe holds still reads that
// line whole, and the server then exits normally; a host that stopped
// reading altogether cannot keep the server alive after the end of its
// input, whatever it asked last.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/process/child.h"
#include "platform/testing/program.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using platform::process::Child;
using platform::process::SpawnOptions;
using platform::process::Stdio;

// How long a host waits for all it waits for, together: far more than any
// machine needs, and well inside the test's CTest time-out, so that a starved
// run fails with a message saying what did not come.
constexpr std::chrono::seconds kHostDeadline(90);

// The server on pipes of the test's own: nothing reads its output unless the
// test does. Every wait shares one deadline, kHostDeadline from the start.
class RawHost {
 public:
  explicit RawHost(const std::string& home) {
    SpawnOptions options;
    options.program = platform::testing::BuiltProgram("kelvar-server");
    options.env["HOME"] = home;
    options.stdin_mode = Stdio::kPipe;
    options.stdout_mode = Stdio::kPipe;
    auto child = Child::Spawn(options);
    if (!child.ok()) {
      ADD_FAILURE() << child.error().text();
      return;
    }
    child_ = std::move(*child);
  }

  bool ok() const { return child_.pid() != 0; }

  void Send(const json& request) {
    const std::string line = request.dump() + "\n";
    ASSERT_EQ(::write(child_.stdin_pipe().get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  void CloseInput() { child_.stdin_pipe().reset(); }

  // Reads once more; false at the end of the output, or (with a failure)
  // when nothing came before the deadline.
  bool ReadMore() {
    pollfd readable{child_.stdout_pipe().get(), POLLIN, 0};
    if (::poll(&readable, 1, MillisLeft()) <= 0) {
      ADD_FAILURE() << "no more output from the server within " << kHostDeadline.count() << " s (" << pending_.size()
                    << " bytes of a line pending)";
      return false;
    }
    char buffer[65536];
    ssize_t n = ::read(child_.stdout_pipe().get(), buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  // The next whole line among those read, parsed; nullopt when none is.
  std::optional<json> TakeLine() {
    size_t feed = pending_.find('\n');
    if (feed == std::string::npos) return std::nullopt;
    json line = Parse(pending_.substr(0, feed));
    pending_.erase(0, feed + 1);
    return line;
  }

  // The next whole line, parsed, reading as long as it takes; null at the
  // end of the output.
  json NextLine() {
    for (;;) {
      if (std::optional<json> line = TakeLine()) return *line;
      if (!ReadMore()) return json();
    }
  }

  // Reads until what came of the line after the whole ones holds `bytes`.
  void ReadIntoTheNextLine(size_t bytes) {
    while (pending_.size() < bytes && pending_.find('\n') == std::string::npos && ReadMore()) {
    }
  }

  // Everything not taken yet, up to the end of the output.
  std::string ReadToEnd() {
    while (ReadMore()) {
    }
    return std::move(pending_);
  }

  // Waits until the output pipe holds at least `bytes` that nobody read: the
  // server's writer is then in the middle of what it writes. False (with a
  // failure) at the deadline.
  bool AwaitUnread(int bytes) {
    int unread = 0;
    while (::ioctl(child_.stdout_pipe().get(), FIONREAD, &unread) == 0 && unread < bytes) {
      if (MillisLeft() == 0) {
        ADD_FAILURE() << "the server never filled its output (" << unread << " of " << bytes << " bytes)";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The bytes the output pipe holds.
  int PipeSize() { return ::fcntl(child_.stdout_pipe().get(), F_GETPIPE_SZ); }

  // The exit code; nullopt (with a failure) when the server did not exit
  // normally before the deadline.
  std::optional<int> ExitCode() {
    auto status = child_.WaitFor(std::chrono::milliseconds(MillisLeft()));
    if (!status.ok() || !status->has_value()) {
      ADD_FAILURE() << "the server still ran " << kHostDeadline.count() << " s after the test began";
      return std::nullopt;
    }
    if (!(*status)->exited()) ADD_FAILURE() << "the server ended by signal " << (*status)->signal;
    return (*status)->code;
  }

  ~RawHost() {
    if (ok()) (void)child_.SignalGroup(SIGKILL);
  }

 private:
  int MillisLeft() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
  }

  const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kHostDeadline;
  Child child_;
  std::string pending_;
};

class HostPipesE2E : public HostTest {
 protected:
  // Initializes, opens session s1 and starts turn t1 on `host`.
  void StartTurn(RawHost& host) const {
    host.Send({{"id", 1}, {"method", "initialize"}, {"params", InitializeParams()}});
    ASSERT_TRUE(host.NextLine().contains("result"));
    host.Send({{"id", 2}, {"method", "newSession"}, {"params", {{"sessionId", "s1"}}}});
    ASSERT_TRUE(host.NextLine().contains("result"));
    host.Send({{"id", 3},
               {"method", "runTurn"},
               {"params", {{"sessionId", "s1"}, {"turnId", "t1"}, {"prompt", "write a lot"}}}});
    ASSERT_EQ(host.NextLine(), json({{"id", 3}, {"result", json::object()}}));
  }
};

TEST_F(HostPipesE2E, ClosingTheInputDuringAHugeLineStillDeliversItWhole) {
  const std::string text(4 << 20, 'z');  // some sixty times what a pipe holds
  model_.Respond("POST", kChatPath, ChatTextAnswer(text));
  platform::testing::TempDir home;
  RawHost host(home.path());
  ASSERT_TRUE(host.ok());
  ASSERT_NO_FATAL_FAILURE(StartTurn(host));

  // Read event lines until one has begun that is far longer than the pipe:
  // its writer is in the middle of it and waits for us.
  do {
    host.ReadIntoTheNextLine(1 << 20);
  } while (host.TakeLine());
  host.CloseInput();
  const std::string rest = host.ReadToEnd();

  // Every line that came is whole, the huge one among them. Whether the
  // turn's end still makes it out depends on when the server sees the end of
  // its input (it does not wait for running turns), so its turnComplete may
  // or may not be among them.
  ASSERT_FALSE(rest.empty());
  ASSERT_EQ(rest.back(), '\n') << "the last line was torn after " << rest.size() << " bytes";
  bool huge_line_whole = false;
  for (size_t start = 0; start < rest.size();) {
    size_t feed = rest.find('\n', start);
    const std::string raw = rest.substr(start, feed - start);
    start = feed + 1;
    const json line = Parse(raw);
    const std::string method = line.is_object() ? line.value("method", "") : "";
    ASSERT_TRUE(method == "event" || method == "turnComplete")
        << "not a whole notification (" << raw.size() << " bytes): " << raw.substr(0, 300);
    if (EventType(line) == "text_delta" && line["params"]["event"]["data"].value("delta", "") == text) {
      huge_line_whole = true;
    }
  }
  EXPECT_TRUE(huge_line_whole);
  EXPECT_EQ(host.ExitCode(), 0);
}

// A host stops reading in the middle of a turn's line far larger than the
// pipe, asks for one more thing and closes the server's input. The answer
// waits no longer than the output's stall limit, so the server reads on,
// sees the end of its input and exits. Each of these requests answers while
// the turn's line is stuck; the hosts wait side by side.
TEST_F(HostPipesE2E, AHostThatStoppedReadingCannotKeepTheServerAlive) {
  model_.Respond("POST", kChatPath, ChatTextAnswer(std::string(4 << 20, 'z')));
  const std::vector<json> last_requests = {
      {{"id", 4}, {"method", "shutdown"}},
      {{"id", 4}, {"method", "interrupt"}, {"params", {{"sessionId", "s1"}}}},
      {{"id", 4}, {"method", "newSession"}, {"params", {{"sessionId", "s2"}}}},
  };
  platform::testing::TempDir home;
  std::vector<std::unique_ptr<RawHost>> hosts;
  for (const json& last : last_requests) {
    SCOPED_TRACE(last.dump());
    hosts.push_back(std::make_unique<RawHost>(home.path()));
    RawHost& host = *hosts.back();
    ASSERT_TRUE(host.ok());
    ASSERT_NO_FATAL_FAILURE(StartTurn(host));
    // The lines before the huge one are short: half a pipe unread means its
    // writer is in the middle of it, and stays there.
    ASSERT_TRUE(host.AwaitUnread(host.PipeSize() / 2));
    host.Send(last);
    host.CloseInput();
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    EXPECT_EQ(hosts[i]->ExitCode(), 0) << last_requests[i].dump();
  }
}

}  // namespace
}  // namespace kelvar_server
