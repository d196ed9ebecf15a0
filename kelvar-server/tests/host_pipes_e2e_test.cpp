// Drives the built kelvar-server over raw pipes, as a host that reads its
// output only when it chooses: a host that pauses reading, for however long,
// loses no line, and what it asks meanwhile is read and acted on; a host
// that closes the server's input while a turn is writing a line far larger
// than the pipe holds still reads that line whole, and the server then exits
// normally; a host that stopped reading altogether cannot keep the server
// alive once it asks the server to go, whatever it asked last.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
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
  // Starts `program` (the shipped server, or its test build) with `env`
  // laid over the test's environment.
  explicit RawHost(const std::string& home, const std::string& program = "kelvar-server",
                   const std::map<std::string, std::string>& env = {}) {
    SpawnOptions options;
    options.program = platform::testing::BuiltProgram(program);
    options.env = env;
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

  // How the server ended; nullopt (with a failure) when it still ran at the
  // deadline.
  std::optional<platform::process::ExitStatus> End() {
    auto status = child_.WaitFor(std::chrono::milliseconds(MillisLeft()));
    if (!status.ok() || !status->has_value()) {
      ADD_FAILURE() << "the server still ran " << kHostDeadline.count() << " s after the test began";
      return std::nullopt;
    }
    return **status;
  }

  // The exit code; nullopt (with a failure) when the server did not exit
  // normally before the deadline.
  std::optional<int> ExitCode() {
    std::optional<platform::process::ExitStatus> status = End();
    if (!status.has_value()) return std::nullopt;
    if (!status->exited()) ADD_FAILURE() << "the server ended by signal " << status->signal;
    return status->code;
  }

  void Signal(int sig) { ASSERT_TRUE(child_.Signal(sig).ok()); }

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

// Two sessions stream at once while the host stops reading, the way a
// host's blocking dialog stops it: one reads a 45 KB file three times, far
// more than the pipe holds, and the other's model answers only once the
// host has stopped, with a command that notes it has run. The pause outlasts
// the way out's stall limit (zero in this build of the server) with lines
// of both turns pending, and the host asks for one more thing meanwhile;
// then it reads on and gets every event of both turns (300 deltas each),
// both turnCompletes and every answer.
TEST_F(HostPipesE2E, AHostThatPausesLosesNoLine) {
  constexpr int kDeltas = 300;
  std::string file;
  while (file.size() < 45000) file += "line " + std::to_string(file.size()) + " of an ordinary source file\n";
  workspace_.WriteFile("big.txt", file);
  std::string text;
  for (int i = 0; i < kDeltas; ++i) text += "d" + std::to_string(i) + " ";
  auto gate = std::make_shared<platform::testing::StallGate>();
  model_.Handle("POST", kChatPath, [gate](const platform::testing::RecordedRequest& request) {
    json messages = Parse(request.body)["messages"];
    platform::testing::FakeStream stream;
    if (messages.back().value("role", "") == "tool") {
      stream.Event(ChatChunk({{"role", "assistant"}, {"content", ""}}).dump());
      for (int i = 0; i < kDeltas; ++i) stream.Event(ChatChunk({{"content", "d" + std::to_string(i) + " "}}).dump());
      return stream.Event(ChatChunk(json::object(), "stop").dump()).Event("[DONE]");
    }
    if (messages.back()["content"][0].value("text", "") == "read big.txt") {
      const std::string read = json({{"path", "big.txt"}}).dump();
      return ChatToolCallsAnswer({{"r1", "file_read", read}, {"r2", "file_read", read}, {"r3", "file_read", read}});
    }
    const json call = {{"index", 0},
                       {"id", "note"},
                       {"type", "function"},
                       {"function",
                        {{"name", "shell_exec"},
                         {"arguments", json({{"action", "run"}, {"command", "echo paused > paused.txt"}}).dump()}}}};
    return stream.Stall(gate)
        .Event(ChatChunk({{"role", "assistant"}, {"tool_calls", {call}}}).dump())
        .Event(ChatChunk(json::object(), "tool_calls").dump())
        .Event("[DONE]");
  });
  platform::testing::TempDir home;
  RawHost host(home.path(), "kelvar-server-e2e", {{"KELVAR_SERVER_TEST_EXIT_STALL_MS", "0"}});
  ASSERT_TRUE(host.ok());
  host.Send({{"id", 1}, {"method", "initialize"}, {"params", InitializeParams()}});
  host.Send({{"id", 2}, {"method", "newSession"}, {"params", {{"sessionId", "notes"}}}});
  host.Send({{"id", 3}, {"method", "newSession"}, {"params", {{"sessionId", "reads"}}}});
  host.Send({{"id", 4},
             {"method", "runTurn"},
             {"params", {{"sessionId", "notes"}, {"turnId", "t-notes"}, {"prompt", "note the pause"}}}});
  ASSERT_TRUE(gate->WaitStalled(std::chrono::seconds(60)));
  host.Send({{"id", 5},
             {"method", "runTurn"},
             {"params", {{"sessionId", "reads"}, {"turnId", "t-reads"}, {"prompt", "read big.txt"}}}});
  // The reads are far more than the pipe holds: once it is half full, the
  // writer waits for the host, which pauses here. (They are less than the
  // server queues before it holds a turn, so the other turn runs on.)
  ASSERT_TRUE(host.AwaitUnread(host.PipeSize() / 2));
  host.Send({{"id", 6}, {"method", "newSession"}, {"params", {{"sessionId", "asked during the pause"}}}});
  gate->Release();
  ASSERT_EQ(AwaitFile("paused.txt"), "paused\n");

  std::map<std::string, std::vector<json>> events;  // by session
  std::map<std::string, std::string> status;        // of turnComplete, by session
  std::map<int, json> answers;                      // by id
  while (status.size() < 2 || answers.size() < 6) {
    const json line = host.NextLine();
    ASSERT_TRUE(line.is_object()) << "the output ended with " << status.size() << " turns over and " << answers.size()
                                  << " answers";
    if (line.contains("id")) {
      answers[line["id"].get<int>()] = line;
    } else if (line.value("method", "") == "event") {
      ASSERT_EQ(status.count(line["params"]["sessionId"]), 0u) << "an event after turnComplete: " << line.dump();
      events[line["params"]["sessionId"]].push_back(line["params"]["event"]);
    } else {
      ASSERT_EQ(line.value("method", ""), "turnComplete") << line.dump();
      status[line["params"]["sessionId"]] = line["params"]["status"];
    }
  }
  for (const auto& [id, answer] : answers) EXPECT_TRUE(answer.contains("result")) << answer.dump();
  EXPECT_EQ(status, (std::map<std::string, std::string>{{"notes", "completed"}, {"reads", "completed"}}));
  // Per session: the deltas, and the tool calls that ended (with a result or
  // an error).
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> seen;
  for (const auto& [session, list] : events) {
    for (const json& event : list) {
      if (event["type"] == "text_delta") seen[session].first += event["data"].value("delta", "");
      if (event["type"] == "tool_end") seen[session].second.push_back(event["data"].value("tool_call_id", ""));
    }
  }
  using Seen = std::pair<std::string, std::vector<std::string>>;
  EXPECT_EQ(seen["notes"], Seen(text, {"note"}));
  EXPECT_EQ(seen["reads"], Seen(text, {"r1", "r2", "r3"}));
  int reads = 0;
  for (const json& event : events["reads"]) {
    // The context manager may show a later read of the step as a preview.
    if (event["type"] == "tool_result" &&
        event["data"].value("result", "").find(file.substr(0, 100)) != std::string::npos) {
      ++reads;
    }
  }
  EXPECT_EQ(reads, 3);
  host.CloseInput();
  EXPECT_EQ(host.ExitCode(), 0);
}

// The host pauses in the middle of one turn's line far larger than the pipe
// while another turn waits for its model, and interrupts both turns: the
// server reads both interrupts and acts on them while the host still reads
// nothing (the waiting turn's model stream is dropped), however long the
// way out's stall limit (far beyond the test's time in this build of the
// server): reading requests never waits for the output. When the host reads
// on, the line it paused in comes whole, and both turns end interrupted.
TEST_F(HostPipesE2E, InterruptsAreActedOnWhileTheHostDoesNotRead) {
  const std::string text(4 << 20, 'z');
  auto gate = std::make_shared<platform::testing::StallGate>();
  model_.Handle("POST", kChatPath, [text, gate](const platform::testing::RecordedRequest& request) {
    json messages = Parse(request.body)["messages"];
    if (messages.back()["content"][0].value("text", "") == "write a lot") return ChatTextAnswer(text);
    return platform::testing::FakeStream()
        .Event(ChatChunk({{"role", "assistant"}, {"content", "thinking"}}).dump())
        .Stall(gate)
        .Event(ChatChunk(json::object(), "stop").dump())
        .Event("[DONE]");
  });
  platform::testing::TempDir home;
  RawHost host(home.path(), "kelvar-server-e2e", {{"KELVAR_SERVER_TEST_EXIT_STALL_MS", "600000"}});
  ASSERT_TRUE(host.ok());
  host.Send({{"id", 1}, {"method", "initialize"}, {"params", InitializeParams()}});
  host.Send({{"id", 2}, {"method", "newSession"}, {"params", {{"sessionId", "waits"}}}});
  host.Send({{"id", 3}, {"method", "newSession"}, {"params", {{"sessionId", "writes"}}}});
  host.Send({{"id", 4},
             {"method", "runTurn"},
             {"params", {{"sessionId", "waits"}, {"turnId", "t-waits"}, {"prompt", "think"}}}});
  ASSERT_TRUE(gate->WaitStalled(std::chrono::seconds(60)));
  host.Send({{"id", 5},
             {"method", "runTurn"},
             {"params", {{"sessionId", "writes"}, {"turnId", "t-writes"}, {"prompt", "write a lot"}}}});
  // The other lines are short: half a pipe unread means the huge line's
  // writer is in the middle of it, and stays there.
  ASSERT_TRUE(host.AwaitUnread(host.PipeSize() / 2));
  host.Send({{"id", 6}, {"method", "interrupt"}, {"params", {{"sessionId", "writes"}}}});
  host.Send({{"id", 7}, {"method", "interrupt"}, {"params", {{"sessionId", "waits"}}}});
  ASSERT_TRUE(gate->WaitClientGone(std::chrono::seconds(60))) << "the second interrupt waited for the host";

  std::map<std::string, std::string> status;  // of turnComplete, by session
  std::map<int, json> answers;                // by id
  bool huge_line_whole = false;
  while (status.size() < 2 || answers.size() < 7) {
    const json line = host.NextLine();
    ASSERT_TRUE(line.is_object()) << "the output ended with " << status.size() << " turns over and " << answers.size()
                                  << " answers";
    if (line.contains("id")) {
      answers[line["id"].get<int>()] = line;
    } else if (line.value("method", "") == "turnComplete") {
      status[line["params"]["sessionId"]] = line["params"]["status"];
    } else if (EventType(line) == "text_delta" && line["params"]["event"]["data"].value("delta", "") == text) {
      huge_line_whole = true;
    }
  }
  EXPECT_TRUE(huge_line_whole);
  EXPECT_EQ(status, (std::map<std::string, std::string>{{"waits", "interrupted"}, {"writes", "interrupted"}}));
  EXPECT_EQ(answers[6], json({{"id", 6}, {"result", json::object()}}));
  EXPECT_EQ(answers[7], json({{"id", 7}, {"result", json::object()}}));
  host.CloseInput();
  EXPECT_EQ(host.ExitCode(), 0);
}

// Two turns wait for their model while the host pauses in the middle of a
// third turn's line far larger than the pipe. The host interrupts all three,
// the last of the waiting ones after the others, and once that one's model
// stream is dropped (the earlier interrupts' answers and turn ends are
// queued by then) it sends SIGTERM, then reads on: the server still hands
// over every line queued before the signal, the huge one whole, and only
// then ends by the signal. The way out's stall limit is far beyond the
// test's time in this build of the server, so the host may take its time.
TEST_F(HostPipesE2E, ASignalLeavesTheHostTheLinesQueuedBeforeIt) {
  const std::string text(4 << 20, 'z');
  auto first_gate = std::make_shared<platform::testing::StallGate>();
  auto last_gate = std::make_shared<platform::testing::StallGate>();
  model_.Handle("POST", kChatPath, [text, first_gate, last_gate](const platform::testing::RecordedRequest& request) {
    const std::string prompt = Parse(request.body)["messages"].back()["content"][0].value("text", "");
    if (prompt == "write a lot") return ChatTextAnswer(text);
    return platform::testing::FakeStream()
        .Event(ChatChunk({{"role", "assistant"}, {"content", "thinking"}}).dump())
        .Stall(prompt == "first" ? first_gate : last_gate)
        .Event("[DONE]");
  });
  platform::testing::TempDir home;
  RawHost host(home.path(), "kelvar-server-e2e", {{"KELVAR_SERVER_TEST_EXIT_STALL_MS", "600000"}});
  ASSERT_TRUE(host.ok());
  host.Send({{"id", 1}, {"method", "initialize"}, {"params", InitializeParams()}});
  for (const char* session : {"first", "last", "writes"}) {
    host.Send({{"method", "newSession"}, {"params", {{"sessionId", session}}}});
  }
  host.Send(
      {{"id", 2}, {"method", "runTurn"}, {"params", {{"sessionId", "first"}, {"turnId", "t"}, {"prompt", "first"}}}});
  ASSERT_TRUE(first_gate->WaitStalled(std::chrono::seconds(60)));
  host.Send(
      {{"id", 3}, {"method", "runTurn"}, {"params", {{"sessionId", "last"}, {"turnId", "t"}, {"prompt", "last"}}}});
  ASSERT_TRUE(last_gate->WaitStalled(std::chrono::seconds(60)));
  host.Send({{"id", 4},
             {"method", "runTurn"},
             {"params", {{"sessionId", "writes"}, {"turnId", "t"}, {"prompt", "write a lot"}}}});
  ASSERT_TRUE(host.AwaitUnread(host.PipeSize() / 2));
  host.Send({{"id", 5}, {"method", "interrupt"}, {"params", {{"sessionId", "writes"}}}});
  host.Send({{"id", 6}, {"method", "interrupt"}, {"params", {{"sessionId", "first"}}}});
  host.Send({{"id", 7}, {"method", "interrupt"}, {"params", {{"sessionId", "last"}}}});
  ASSERT_TRUE(last_gate->WaitClientGone(std::chrono::seconds(60)));
  host.Signal(SIGTERM);

  std::map<std::string, std::string> status;  // of turnComplete, by session
  std::map<int, json> answers;                // by id
  bool huge_line_whole = false;
  const std::string rest = host.ReadToEnd();
  ASSERT_FALSE(rest.empty());
  ASSERT_EQ(rest.back(), '\n') << "the last line was torn after " << rest.size() << " bytes";
  for (size_t start = 0; start < rest.size();) {
    const size_t feed = rest.find('\n', start);
    const json line = Parse(rest.substr(start, feed - start));
    start = feed + 1;
    ASSERT_TRUE(line.is_object());
    if (line.contains("id")) {
      answers[line["id"].get<int>()] = line;
    } else if (line.value("method", "") == "turnComplete") {
      status[line["params"]["sessionId"]] = line["params"]["status"];
    } else if (EventType(line) == "text_delta" && line["params"]["event"]["data"].value("delta", "") == text) {
      huge_line_whole = true;
    }
  }
  EXPECT_TRUE(huge_line_whole);
  // The last interrupt's answer and its turn's end may come before the
  // signal or not.
  status.erase("last");
  answers.erase(7);
  EXPECT_EQ(status, (std::map<std::string, std::string>{{"first", "interrupted"}, {"writes", "interrupted"}}));
  EXPECT_EQ(answers.size(), 6u);
  for (const auto& [id, answer] : answers) EXPECT_TRUE(answer.contains("result")) << answer.dump();
  std::optional<platform::process::ExitStatus> end = host.End();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->signal, SIGTERM);
}

// A host stops reading in the middle of a turn's line far larger than the
// pipe and lets the server go: it asks for one more thing and closes the
// server's input, or only closes it, or signals the server. A request is
// answered while the turn's line is stuck (the answer waits in the queue),
// so the server reads on, sees the end of its input and exits once its
// output has taken nothing for the way out's limit (10 s); a signal ends it
// by that signal. The hosts wait side by side.
TEST_F(HostPipesE2E, AHostThatStoppedReadingCannotKeepTheServerAlive) {
  model_.Respond("POST", kChatPath, ChatTextAnswer(std::string(4 << 20, 'z')));
  struct WayOut {
    std::string name;
    std::optional<json> last;  // sent before the input is closed
    int signal = 0;            // sent instead of closing the input
  };
  const std::vector<WayOut> ways = {
      {"shutdown", json{{"id", 4}, {"method", "shutdown"}}},
      {"interrupt, end of input", json{{"id", 4}, {"method", "interrupt"}, {"params", {{"sessionId", "s1"}}}}},
      {"newSession, end of input", json{{"id", 4}, {"method", "newSession"}, {"params", {{"sessionId", "s2"}}}}},
      {"end of input", std::nullopt},
      {"SIGTERM", std::nullopt, SIGTERM},
  };
  platform::testing::TempDir home;
  std::vector<std::unique_ptr<RawHost>> hosts;
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    hosts.push_back(std::make_unique<RawHost>(home.path()));
    RawHost& host = *hosts.back();
    ASSERT_TRUE(host.ok());
    ASSERT_NO_FATAL_FAILURE(StartTurn(host));
    // The lines before the huge one are short: half a pipe unread means its
    // writer is in the middle of it, and stays there.
    ASSERT_TRUE(host.AwaitUnread(host.PipeSize() / 2));
    if (way.last.has_value()) host.Send(*way.last);
    if (way.signal != 0) {
      host.Signal(way.signal);
    } else {
      host.CloseInput();
    }
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    SCOPED_TRACE(ways[i].name);
    std::optional<platform::process::ExitStatus> end = hosts[i]->End();
    ASSERT_TRUE(end.has_value());
    if (ways[i].signal != 0) {
      EXPECT_EQ(end->signal, ways[i].signal);
    } else {
      EXPECT_TRUE(end->exited() && end->code == 0) << "code " << end->code << ", signal " << end->signal;
    }
  }
}

}  // namespace
}  // namespace kelvar_server
