// Drives the built kelvar-server to each of its ways out while commands it
// started still run: a background session, and a synchronous run (with a
// command of its own in the run's process group) in the middle of a turn.
// Whether the host closes the input, sends shutdown or signals the server,
// nothing the server started outlives it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/process_state.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using platform::testing::RecordedRequest;

enum class WayOut { kEndOfInput, kShutdown, kSignal };

struct ExitCase {
  std::string name;
  WayOut way;
  int signal;        // with kSignal
  bool run_timeout;  // the run has a time-out of its own (far off)
};

// Kills what the test's commands started, whatever happens to the test.
struct KillOnExit {
  std::vector<pid_t> pids;
  ~KillOnExit() {
    for (pid_t pid : pids) {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  }
};

// A test process started from a background job ignores SIGINT, and so
// would the server: SIGINT is back at its default while this lives.
class DefaultSigint {
 public:
  DefaultSigint() {
    ::sigaction(SIGINT, nullptr, &saved_);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGINT, &dfl, nullptr);
  }
  DefaultSigint(const DefaultSigint&) = delete;
  DefaultSigint& operator=(const DefaultSigint&) = delete;
  ~DefaultSigint() { ::sigaction(SIGINT, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

// Those of `pids` still there (zombies aside) once all the others have
// ended or kGuard has passed.
std::vector<pid_t> Survivors(const std::vector<pid_t>& pids) {
  const auto give_up = std::chrono::steady_clock::now() + platform::process::testing::kGuard;
  std::vector<pid_t> left = pids;
  for (;;) {
    std::erase_if(left, [](pid_t pid) {
      const std::string state = platform::process::testing::ProcState(pid);
      return state.empty() || state == "Z";
    });
    if (left.empty() || std::chrono::steady_clock::now() >= give_up) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<pid_t> Pids(const std::string& text) {
  std::istringstream in(text);
  std::vector<pid_t> pids;
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

class ChildrenExitE2E : public HostTest {
 protected:
  // Starts a server whose model starts a background session in a turn of
  // one session, then a synchronous run in a turn of another that is left
  // running. The commands write the pids of what they started into
  // `tag`.bg and `tag`.run. Sessions and calls are named after `tag`, so
  // that no server sees the conversations of those before it.
  void StartCommands(const std::string& tag, bool run_timeout) {
    ASSERT_NO_FATAL_FAILURE(Launch());
    model_.Handle("POST", kChatPath, [tag, run_timeout](const RecordedRequest& request) {
      json messages = Parse(request.body)["messages"];
      if (messages.back().value("role", "") == "tool") return ChatTextAnswer("ok");
      const std::string prompt = messages.back()["content"][0].value("text", "");
      if (prompt == "background") {
        const std::string command =
            "echo $$ > " + tag + ".bg.tmp && mv " + tag + ".bg.tmp " + tag + ".bg; " + "exec sleep 1000";
        return ChatToolCallsAnswer(
            {{"bg", "shell_exec", json({{"action", "background"}, {"command", command}}).dump()}});
      }
      json args = {
          {"action", "run"},
          {"command", "sleep 1000 & echo $$ $! > " + tag + ".run.tmp && mv " + tag + ".run.tmp " + tag + ".run; wait"}};
      if (run_timeout) args["timeout"] = 600;
      return ChatToolCallsAnswer({{tag + "run", "shell_exec", args.dump()}});
    });
    json params = InitializeParams();
    Initialize(params);
    Turn first = OpenAndRun("newSession", tag + "s1", "background");
    ASSERT_EQ(first.status, "completed") << json(first.events).dump();
    Request({{"id", "open"}, {"method", "newSession"}, {"params", {{"sessionId", tag + "s2"}}}});
    server_->WriteLine(json({{"id", "turn"},
                             {"method", "runTurn"},
                             {"params", {{"sessionId", tag + "s2"}, {"turnId", "t2"}, {"prompt", "run"}}}})
                           .dump());
  }
};

TEST_F(ChildrenExitE2E, EveryWayOutEndsWhatTheServerStarted) {
  const std::vector<ExitCase> cases = {
      {"end of input", WayOut::kEndOfInput, 0, false}, {"shutdown", WayOut::kShutdown, 0, true},
      {"SIGTERM", WayOut::kSignal, SIGTERM, false},    {"SIGHUP", WayOut::kSignal, SIGHUP, true},
      {"SIGINT", WayOut::kSignal, SIGINT, false},
  };
  DefaultSigint sigint;
  for (size_t i = 0; i < cases.size(); ++i) {
    const ExitCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string tag = "c" + std::to_string(i);
    ASSERT_NO_FATAL_FAILURE(StartCommands(tag, c.run_timeout));
    const std::vector<pid_t> background = Pids(AwaitFile(tag + ".bg"));
    const std::vector<pid_t> run = Pids(AwaitFile(tag + ".run"));
    KillOnExit cleanup{background};
    cleanup.pids.insert(cleanup.pids.end(), run.begin(), run.end());
    ASSERT_EQ(background.size(), 1u) << "the background session never started";
    ASSERT_EQ(run.size(), 2u) << "the run never started its commands";

    int expected_code = 0;
    switch (c.way) {
      case WayOut::kEndOfInput: server_->CloseStdin(); break;
      case WayOut::kShutdown: server_->WriteLine(R"({"id":"bye","method":"shutdown"})"); break;
      case WayOut::kSignal:
        ASSERT_EQ(::kill(server_->pid(), c.signal), 0);
        expected_code = 128 + c.signal;
        break;
    }
    EXPECT_EQ(server_->Wait(kLineTimeout), std::optional<int>(expected_code))
        << "the server did not end as it should; stderr: " << server_->Stderr();
    EXPECT_EQ(Survivors(cleanup.pids), std::vector<pid_t>{}) << "these outlived the server";
  }
}

}  // namespace
}  // namespace kelvar_server
