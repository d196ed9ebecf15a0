/*
 * Tests of the shell tool, driven through the fixture's Call and CallText helpers, which send one
 * call's arguments to a middleware (the fixture's tool_ unless one made by Make is passed) and
 * return its ToolResult. They cover argument and guard errors, how output, exit codes and metadata
 * are shaped, secret masking before the output cut, the child's environment, and time-outs and
 * cancellation killing whole process groups. They also cover start failures and the choice of
 * shell. Commands that report process ids write a temporary file and rename it, so a reader never
 * sees half a pid.
 */
#include "kelvar/middleware/shell_tool/middleware.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kelvar/middleware/shell_tool/shell_start.h"
#include "kelvar/testing/shell_tool_fixture.h"
#include "platform/testing/process_state.h"
#include "platform/text/known_secrets.h"

namespace kelvar::middleware::shell_tool {
namespace {

using nlohmann::json;
using testing::ShellToolTest;

using RunTest = ShellToolTest;

TEST_F(RunTest, ArgumentAndGuardErrors) {
  // The suffix of every argument-name error: the schema's argument names in order, the required
  // one marked.
  const std::string kArguments =
      "; the arguments are: action (required), background, command, cwd, data, sessionId, timeout";
  struct Case {
    std::string args;
    std::string error;
  };
  // Blank text, "{}" and a null action all fail the name check for the missing action. An action
  // of spaces passes that check but trims to empty in ActionOf. " Exec " becomes "exec", which is
  // unknown, and the error quotes the raw text, spaces kept.
  const std::vector<Case> cases = {
      {"", R"(shell_exec: missing required argument "action")" + kArguments},
      {"  ", R"(shell_exec: missing required argument "action")" + kArguments},
      {"{}", R"(shell_exec: missing required argument "action")" + kArguments},
      {R"({"action":null,"command":"touch x"})", R"(shell_exec: missing required argument "action")" + kArguments},
      {R"({"action":"run","command":"touch x","workdir":"."})",
       R"(shell_exec: unknown argument "workdir")" + kArguments},
      {R"({"action":"  "})", "shell_exec: action is required"},
      {R"({"action":" Exec "})", "shell_exec: unknown action:  Exec "},
      {R"({"action":"run","command":"  "})", "shell_exec: command is required"},
      {R"({"action":"background"})", "shell_exec: command is required"},
      {R"({"action":"run","command":"rm -rf x"})", "Command blocked by safety guard (dangerous pattern detected)"},
      {R"({"action":"run","command":"ls","cwd":".."})",
       "Command blocked by safety guard (working directory escaped workspace)"},
      {R"({"action":"background","command":"cat /etc/hosts"})",
       "Command blocked by safety guard (path outside working dir)"},
  };
  // Each failure leaves the result text empty and the metadata null, and it still carries the
  // call's id.
  for (const Case& c : cases) {
    core::ToolResult r = CallText(c.args);
    EXPECT_EQ(r.error, c.error) << c.args;
    EXPECT_EQ(r.result, "") << c.args;
    EXPECT_TRUE(r.metadata.is_null()) << c.args;
    EXPECT_EQ(r.tool_call_id, "c1");
  }
  // A value of the wrong kind names the argument and what it takes; what
  // is no object at all is the reader's to tell.
  struct Bad {
    const char* args;
    std::string error;
  } bad_args[] = {
      {R"({"action":"run","command":"true","timeout":2.5})",
       R"(shell_exec: argument "timeout" takes an integer, not the number 2.5)"},
      {R"({"action":"run","command":"true","timeout":"5"})",
       R"(shell_exec: argument "timeout" takes an integer, not a string)"},
      {R"({"action":"run","command":"true","background":"false"})",
       R"(shell_exec: argument "background" takes a boolean, not a string)"},
      {"[1]", "shell_exec: invalid args: json: cannot unmarshal array into tool arguments"},
      {"{", "shell_exec: invalid args: unexpected end of JSON input"},
  };
  for (const Bad& bad : bad_args) EXPECT_EQ(CallText(bad.args).error, bad.error) << bad.args;
  // A null request is answered before any turn is claimed or any argument is read.
  EXPECT_EQ(tool_->Invoke(platform::cancel::Background(), workspace_.path(), nullptr).error,
            "shell_exec: request is nil");
  // "touch x" appears in cases that fail, so a missing x shows none of them ran a command.
  EXPECT_FALSE(std::filesystem::exists(workspace_.Join("x")));
}

TEST_F(RunTest, OutputExitCodesAndMetadata) {
  workspace_.WriteFile("sub/.keep", "");
  struct Case {
    json args;
    std::string result;
    std::string error;
    int exit_code;
  };
  // When both streams have output, stderr follows stdout after "\nSTDERR:\n". A non-zero exit
  // moves the output into error, followed by "\n[Command exited with code N]". 10001 bytes keep
  // 10000 and note the 1 byte cut, so the default limit here is 10000 bytes.
  const std::vector<Case> cases = {
      {{{"action", " RUN "}, {"command", "printf a; printf b >&2"}}, "a\nSTDERR:\nb", "", 0},
      {{{"action", "run"}, {"command", "printf b >&2"}}, "STDERR:\nb", "", 0},
      {{{"action", "run"}, {"command", "true"}}, "(no output)", "", 0},
      {{{"action", "run"}, {"command", "echo oops; exit 3"}}, "", "oops\n\n[Command exited with code 3]", 3},
      {{{"action", "run"}, {"command", "exit 3"}}, "", "\n[Command exited with code 3]", 3},
      {{{"action", "run"}, {"command", "pwd -P"}, {"cwd", "sub"}}, RealWorkspace() + "/sub\n", "", 0},
      {{{"action", "run"}, {"command", "head -c 10001 /dev/zero | tr '\\0' x"}},
       std::string(10000, 'x') + "\n... (truncated, 1 more bytes)",
       "",
       0},
  };
  for (const Case& c : cases) {
    core::ToolResult r = Call(c.args);
    EXPECT_EQ(r.result, c.result) << c.args;
    EXPECT_EQ(r.error, c.error) << c.args;
    EXPECT_EQ(r.name, "shell_exec");
    // Metadata names the resolved real path, with "/sub" added when the case set a cwd.
    std::string cwd = c.args.contains("cwd") ? RealWorkspace() + "/sub" : RealWorkspace();
    EXPECT_EQ(r.metadata, json({{"cwd", cwd}, {"exit_code", c.exit_code}})) << c.args;
  }
}

// Output is masked before it is cut to the limit: a secret the cut would
// split reads "***", never as its first bytes in clear, in either stream.
TEST_F(RunTest, OutputIsMaskedBeforeItIsCut) {
  auto secrets = std::make_shared<platform::text::KnownSecrets>("***", 8);
  secrets->Add("sk-cut/key-97531");
  auto tool = Make(Config{.max_output_bytes = 100, .output_secrets = secrets});
  ASSERT_NE(tool, nullptr);
  struct Case {
    std::string command;
    std::string shown;  // what the answer starts with
  };
  // Worked limit of 100 in the first case: 90 zeros, then the 16-byte secret masked to 3 bytes
  // (93), then 7 zeros. In the second case the 8-byte "STDERR:\n" header counts toward the limit:
  // 8+85+3 is 96, leaving 4 zeros.
  const std::vector<Case> cases = {
      {"printf '%090d' 0; printf sk-cut/key-97531; printf '%0500d' 0", std::string(90, '0') + "***0000000\n"},
      {"printf '%085d' 0 >&2; printf sk-cut/key-97531 >&2; printf '%0500d' 0 >&2",
       "STDERR:\n" + std::string(85, '0') + "***0000\n"},
      {"printf sk-cut/key-97531", "***"},
  };
  for (const Case& c : cases) {
    core::ToolResult r =
        CallText(json({{"action", "run"}, {"command", c.command}}).dump(), platform::cancel::Background(), tool.get());
    EXPECT_TRUE(r.result.starts_with(c.shown)) << c.command << "\n" << r.result;
    // No unmasked fragment of the secret may survive anywhere in the answer.
    EXPECT_EQ(r.result.find("sk-"), std::string::npos) << c.command << "\n" << r.result;
  }
}

// The child prints "unset" unless the variable reaches it, so the output shows OPENAI_API_KEY is
// dropped while an ordinary variable is passed through.
TEST_F(RunTest, ChildDoesNotSeeTheServersCredentials) {
  ::setenv("OPENAI_API_KEY", "sk-secret", 1);
  ::setenv("LT_SHELL_TOOL_KEEP", "kept", 1);
  core::ToolResult r =
      Call(json{{"action", "run"}, {"command", "echo \"${OPENAI_API_KEY-unset}:$LT_SHELL_TOOL_KEEP\""}});
  ::unsetenv("OPENAI_API_KEY");
  EXPECT_EQ(r.result, "unset:kept\n");
}

TEST_F(RunTest, TimeoutKillsTheWholeProcessGroup) {
  // The shell names its grandchild in a file once it has started it. On a
  // busy machine the time-out may come before that, which shows nothing
  // about the group, so such a run is repeated with twice the time-out.
  for (int timeout = 1;; timeout *= 2) {
    ASSERT_LE(timeout, 16) << "the shell never got to start the grandchild";
    const std::string file = "grandchild" + std::to_string(timeout);
    core::ToolResult r =
        Call(json{{"action", "run"},
                  {"command", "sleep 30 & echo $! > " + file + ".tmp && mv " + file + ".tmp " + file + "; sleep 30"},
                  {"timeout", timeout}});
    const std::string prefix = "Command timed out after " + std::to_string(timeout) + "s\n\nPartial output:\n";
    ASSERT_TRUE(r.error.starts_with(prefix)) << r.error;
    // A timed-out run reports timeout true in its metadata instead of an exit code.
    EXPECT_EQ(r.metadata, json({{"cwd", RealWorkspace()}, {"timeout", true}}));
    const std::string named = workspace_.ReadFile(file);
    // An empty file means the time-out fired before the grandchild was named, so this try proves
    // nothing and is repeated.
    if (named.empty()) continue;
    const pid_t grandchild = std::stoi(named);
    // Ended whatever the check below finds.
    struct KillOnExit {
      pid_t pid;
      ~KillOnExit() { ::kill(pid, SIGKILL); }
    } cleanup{grandchild};
    // The grandchild is not the shell's waited-on child, so a zombie counts as ended.
    EXPECT_TRUE(platform::process::testing::Ended(grandchild, /*allow_zombie=*/true));
    break;
  }

  core::ToolResult quiet = Call(json{{"action", "run"}, {"command", "sleep 30"}, {"timeout", 1}});
  // With no output at all, the partial output reads "(no output)".
  EXPECT_EQ(quiet.error, "Command timed out after 1s\n\nPartial output:\n(no output)");
}

TEST_F(RunTest, DescendantOutsideTheGroupCannotHoldTheCall) {
  // It leaves the group (so no kill reaches it) and keeps the output open.
  core::ToolResult r = Call(json{{"action", "run"}, {"command", "echo hi; setsid sleep 30 & echo $! >&2"}});
  const std::string prefix = "hi\nSTDERR:\n";
  ASSERT_TRUE(r.result.starts_with(prefix)) << r.result << r.error;
  EXPECT_EQ(r.metadata["exit_code"], 0);
  ::kill(std::stoi(r.result.substr(prefix.size())), SIGKILL);
}

// INT64_MAX seconds is capped by TimeoutOf at kMaxTimeout, so the deadline sum cannot overflow.
TEST_F(RunTest, HugeTimeoutIsClampedNotOverflowed) {
  core::ToolResult r = Call(json{{"action", "run"}, {"command", "echo ok"}, {"timeout", INT64_MAX}});
  EXPECT_EQ(r.result, "ok\n");
  EXPECT_EQ(r.error, "");
}

TEST_F(RunTest, InterruptKillsTheGroupBeforeLaterWatchersHearOfIt) {
  // As in a run: the step's scope is linked to the turn first, then the
  // turn's reporter starts watching, and only then is the call's own
  // context made. The reporter must find the command gone, not dying.
  auto [turn, interrupt] = platform::cancel::WithCancel(platform::cancel::Background());
  // Linked before the reporter registers, so the scope's cancellation, which kills the command,
  // runs before the reporter's callback.
  platform::cancel::Context scope = platform::cancel::WithCancel(turn).first;
  std::atomic<pid_t> shell{0};
  std::atomic<bool> gone_when_reported{false};
  platform::cancel::Registration reporter =
      turn.OnDone([&] { gone_when_reported = ::kill(shell.load(), 0) == -1 && errno == ESRCH; });
  platform::cancel::Context call_ctx = platform::cancel::WithCancel(turn).first;
  core::ToolResult r;
  std::thread call([&] {
    r = CallText(json{{"action", "run"}, {"command", "sleep 30 & echo $$ $! > pid.tmp && mv pid.tmp pid; wait"}}.dump(),
                 call_ctx, nullptr, scope);
  });
  std::string pids = AwaitFile("pid");
  ASSERT_FALSE(pids.empty());
  shell = std::stoi(pids);
  // stoi skips the leading space, leaving the grandchild's pid.
  pid_t grandchild = std::stoi(pids.substr(pids.find(' ')));
  interrupt();
  // Checked right after interrupt(): the reporter has already run by the time interrupt returns.
  EXPECT_TRUE(gone_when_reported);
  call.join();
  EXPECT_TRUE(platform::process::testing::Ended(grandchild, /*allow_zombie=*/true));
  // Not a time-out: the killed shell's exit line.
  EXPECT_EQ(r.error, "\n[Command exited with code -1]");
  EXPECT_EQ(r.metadata, json({{"cwd", RealWorkspace()}, {"exit_code", -1}}));

  // The call's own context ending stops the command as well.
  auto [own, cancel_own] = platform::cancel::WithCancel(platform::cancel::Background());
  std::thread second([&, own = own] {
    // Here the scope is the default background context, so only the call's own context can stop
    // the command.
    r = Call(json{{"action", "run"}, {"command", "echo $$ > p2.tmp && mv p2.tmp p2; sleep 30"}}, own);
  });
  ASSERT_FALSE(AwaitFile("p2").empty());
  cancel_own();
  second.join();
  EXPECT_EQ(r.error, "\n[Command exited with code -1]");
}

TEST_F(RunTest, ShellChoiceAndStartFailures) {
  // A working directory that is not there is named as such, whatever shell
  // would have run: every shell is there, only the folder is missing.
  const std::string real = RealWorkspace();
  workspace_.WriteFile("a-file", "x");
  auto one_shell = Make({.shell_path = " /bin/sh "});
  for (const Middleware* tool : {tool_.get(), one_shell.get()}) {
    auto call = [&](const json& args) { return CallText(args.dump(), platform::cancel::Background(), tool); };
    for (const char* action : {"run", "background"}) {
      core::ToolResult missing = call(json{{"action", action}, {"command", "true"}, {"cwd", "missing"}});
      EXPECT_EQ(missing.error, "shell_exec: failed to start command: working directory " + real +
                                   "/missing: no such file or directory");
      // The failure comes before any run, so no cwd or exit-code metadata is set.
      EXPECT_TRUE(missing.metadata.is_null());
      EXPECT_EQ(call(json{{"action", action}, {"command", "true"}, {"cwd", "a-file"}}).error,
                "shell_exec: failed to start command: working directory " + real + "/a-file: not a directory");
    }
    // An ordinary folder still runs.
    EXPECT_EQ(call(json{{"action", "run"}, {"command", "pwd"}, {"cwd", "."}}).result, real + "\n");
  }

  // A configured shell_path that is a directory fails at start, naming the configured path.
  auto directory = Make({.shell_path = "/tmp"});
  EXPECT_EQ(CallText(R"({"action":"run","command":"true"})", platform::cancel::Background(), directory.get()).error,
            "shell_exec: failed to start command: configured shell_path \"/tmp\" is not executable: is a directory");

  // The command is one argument after the configured shell arguments.
  const std::string fake = workspace_.WriteFile("fake-shell", "#!/bin/sh\nprintf '%s|' \"$@\"\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  auto custom = Make({.shell_path = fake, .shell_args = {" -x ", " ", "-c"}});
  EXPECT_EQ(
      CallText(R"({"action":"run","command":"  echo hi  "})", platform::cancel::Background(), custom.get()).result,
      "-x|-c|echo hi|");
}

TEST(ShellCandidatesTest, ShellFromTheEnvironmentIsListedOnce) {
  const char* saved = std::getenv("SHELL");
  std::string old = saved ? saved : "";
  ::setenv("SHELL", " /bin/sh ", 1);
  auto candidates = ResolveShellCandidates(Normalize(Config{}));
  // Restored before any assertion can stop the test, so a failure cannot leak the changed SHELL
  // into later tests.
  saved ? ::setenv("SHELL", old.c_str(), 1) : ::unsetenv("SHELL");
  ASSERT_TRUE(candidates.ok());
  ASSERT_FALSE(candidates->empty());
  EXPECT_EQ(candidates->front().path, "/bin/sh");
  EXPECT_EQ(candidates->front().args, std::vector<std::string>{"-c"});
  for (size_t i = 1; i < candidates->size(); ++i) EXPECT_NE((*candidates)[i].path, "/bin/sh");
}

}  // namespace
}  // namespace kelvar::middleware::shell_tool
