// Drives the built kelvar-server over raw pipes, as a host that reads its
// output only when it chooses: a host that closes the server's input while a
// turn is writing a line far larger than the pipe holds still reads that
// line whole, and the server then exits normally.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/process/child.h"
#include "platform/testing/program.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using platform::process::Child;
using platform::process::SpawnOptions;
using platform::process::Stdio;

// The server on pipes of the test's own: nothing reads its output unless the
// test does.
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

  // Reads once more (guarded against a hang); false at the end of the output.
  bool ReadMore() {
    pollfd readable{child_.stdout_pipe().get(), POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(kLineTimeout).count())) <= 0) {
      ADD_FAILURE() << "no output in time";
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

  std::optional<int> ExitCode() {
    auto status = child_.WaitFor(kLineTimeout);
    if (!status.ok() || !status->has_value()) return std::nullopt;
    return (*status)->code;
  }

  ~RawHost() {
    if (ok()) (void)child_.SignalGroup(SIGKILL);
  }

 private:
  Child child_;
  std::string pending_;
};

class HostPipesE2E : public HostTest {};

TEST_F(HostPipesE2E, ClosingTheInputDuringAHugeLineStillDeliversItWhole) {
  const std::string text(4 << 20, 'z');  // some sixty times what a pipe holds
  model_.Respond("POST", kChatPath, ChatTextAnswer(text));
  platform::testing::TempDir home;
  RawHost host(home.path());
  ASSERT_TRUE(host.ok());
  host.Send({{"id", 1}, {"method", "initialize"}, {"params", InitializeParams()}});
  ASSERT_TRUE(host.NextLine().contains("result"));
  host.Send({{"id", 2}, {"method", "newSession"}, {"params", {{"sessionId", "s1"}}}});
  ASSERT_TRUE(host.NextLine().contains("result"));
  host.Send({{"id", 3},
             {"method", "runTurn"},
             {"params", {{"sessionId", "s1"}, {"turnId", "t1"}, {"prompt", "write a lot"}}}});
  ASSERT_EQ(host.NextLine(), json({{"id", 3}, {"result", json::object()}}));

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

}  // namespace
}  // namespace kelvar_server
