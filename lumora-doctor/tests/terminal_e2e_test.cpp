// End-to-end runs of the doctor as a person meets it: what outside parties
// say reaches the screen and the log visible, an approved installer is seen
// and answered on the terminal and ended at its limit, and Ctrl-C ends the
// doctor with everything it started. The doctor runs on a pseudo-terminal
// where the fault only shows there.

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumora-doctor/testing/doctor_fixture.h"
#include "lumora-doctor/testing/fake_programs.h"
#include "platform/testing/pty_session.h"

namespace lumora_doctor::testing {
namespace {

using platform::testing::FakeResponse;
using platform::testing::PtySession;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

using namespace std::string_literals;

// A password prompt: echo off, then it waits for a line.
constexpr const char* kPasswordPrompt =
    "/bin/stty -echo\n"
    "echo 'Password:'\n"
    "read -r pw\n"
    "/bin/stty echo\n";

std::string Install(const std::string& command_line) {
  return ToolCalls(
      {{"run_install_cmd", nlohmann::json{{"command_line", command_line}, {"reason", "codex fails"}}.dump()}});
}

// What the terminal showed after the last occurrence of `marker`.
std::string After(const std::string& output, const std::string& marker) {
  size_t at = output.rfind(marker);
  return at == std::string::npos ? std::string() : output.substr(at + marker.size());
}

// Waits for the doctor's first question about a proposed command and
// approves it.
bool ApproveTheProposal(PtySession& doctor) {
  return doctor.ok() && doctor.WaitForOutput("[Enter]=approve  [s]=skip  [q]=quit : ") && doctor.Write("\n");
}

// Whether `stty -a` output names the echo mode as on.
bool EchoOn(const std::string& modes) {
  std::istringstream words(modes);
  for (std::string word; words >> word;) {
    if (word == "echo") return true;
  }
  return false;
}

// Runs the doctor's `run` on a pseudo-terminal under a plain shell, which
// records the doctor's pid first and, once the doctor has gone, the
// terminal's modes ("doctor.pid" and "modes" in the record folder) and reads
// a line from it, as a person's shell would meet the terminal again.
PtySession RunUnderShell(DoctorSandbox& box, const std::map<std::string, std::string>& env) {
  box.WriteTool("doctor-in-shell",
                "/bin/sh -c 'echo $$ > \"$LT_RECORD/doctor.pid.tmp\"; /bin/mv \"$LT_RECORD/doctor.pid.tmp\" "
                "\"$LT_RECORD/doctor.pid\"; exec \"$0\" run' \"$1\"\n"
                "echo \"doctor exited with $?\"\n"
                "/bin/stty -a > \"$LT_RECORD/modes.tmp\"; /bin/mv \"$LT_RECORD/modes.tmp\" \"$LT_RECORD/modes\"\n"
                "read -r line; echo \"shell read: $line\"\n");
  return PtySession(box.bin() + "/doctor-in-shell", {platform::testing::BuiltProgram("lumora-doctor-e2e")},
                    box.Environment(env));
}

// However a command that turned echo off is ended (the person's Ctrl-C, the
// limit, the doctor told to end), the person types visibly again: at the
// doctor's next question, if there is one, and in the shell after it, which
// has the terminal again.
TEST(TerminalE2E, ACommandThatTurnedEchoOffLeavesTheTerminalAsItWas) {
  enum class End { kCtrlC, kLimit, kTerm, kHangUp };
  struct Case {
    const char* name;
    End end;
    int exit_code;
  };
  for (const Case& c : {Case{"Ctrl-C", End::kCtrlC, 1}, Case{"limit", End::kLimit, 1},
                        Case{"SIGTERM", End::kTerm, 128 + SIGTERM}, Case{"SIGHUP", End::kHangUp, 128 + SIGHUP}}) {
    SCOPED_TRACE(c.name);
    DoctorSandbox box;
    BrokenCodexMachine(box, kSignedInToken, kPasswordPrompt);
    box.ServeAgentReplies({Install("bun install -g @openai/codex"), Install("bun install -g second"), Text("ok")});
    PtySession doctor = RunUnderShell(
        box, {{"TERM", "xterm"}, {"LUMORA_DOCTOR_TEST_APPROVED_COMMAND_MS", c.end == End::kLimit ? "3000" : "300000"}});
    ASSERT_TRUE(doctor.ok());
    ASSERT_TRUE(doctor.WaitForOutput("[Enter]=approve  [s]=skip  [q]=quit : ")) << doctor.Output();
    ASSERT_TRUE(doctor.Write("\n"));
    ASSERT_TRUE(doctor.WaitForOutput("    Password:")) << doctor.Output();
    pid_t pid = 0;
    std::istringstream(box.Recorded("doctor.pid")) >> pid;
    ASSERT_GT(pid, 0);
    switch (c.end) {
      case End::kCtrlC: ASSERT_TRUE(doctor.Write("\x03")); break;
      case End::kLimit: break;
      case End::kTerm: ASSERT_EQ(::kill(pid, SIGTERM), 0); break;
      case End::kHangUp: ASSERT_EQ(::kill(pid, SIGHUP), 0); break;
    }
    if (c.end == End::kCtrlC || c.end == End::kLimit) {
      // Typed once the question stands on the screen, when the doctor has
      // the terminal again.
      ASSERT_TRUE(
          doctor.WaitForOutput("\x1b[33mbun install -g second\x1b[0m\n  \x1b[2mreason:\x1b[0m codex fails\n"
                               "\x1b[1m\n[Enter]=approve  [s]=skip  [q]=quit : \x1b[0m"))
          << doctor.Output();
      ASSERT_TRUE(doctor.Write("s\n"));
      ASSERT_TRUE(doctor.WaitForOutput("decision:\x1b[0m Skipped\n")) << doctor.Output();
      // The terminal echoed the answer before the doctor read it.
      EXPECT_THAT(After(doctor.Output(), "[q]=quit : \x1b[0m"), ::testing::StartsWith("s\n")) << doctor.Output();
    }
    ASSERT_TRUE(doctor.WaitForOutput("doctor exited with " + std::to_string(c.exit_code) + "\n")) << doctor.Output();
    // The terminal is the shell's group's again: it can read what is typed.
    ASSERT_TRUE(doctor.Write("after\n"));
    EXPECT_TRUE(doctor.WaitForOutput("shell read: after\n")) << doctor.Output();
    ASSERT_TRUE(doctor.Wait().has_value()) << "the shell did not end after the doctor";
    std::string modes = box.Recorded("modes");
    ASSERT_FALSE(modes.empty()) << "the shell recorded no terminal modes";
    EXPECT_TRUE(EchoOn(modes)) << modes;
  }
}

// Ctrl-Z stops the command's group; the doctor takes the terminal back at
// once, ends the command and goes on, so that the next question can be
// answered (here: quit).
TEST(TerminalE2E, CtrlZOnAnApprovedCommandEndsItAndGivesTheTerminalBack) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kSignedInToken,
                     "echo $$ > \"$LT_RECORD/installer.tmp\"; mv \"$LT_RECORD/installer.tmp\" "
                     "\"$LT_RECORD/installer.pid\"\n"
                     "echo 'waiting for you'\nread answer\n");
  box.ServeAgentReplies({Install("bun install -g @openai/codex"), Install("bun install -g second"), Text("ok")});
  PtySession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"run"},
                    box.Environment({{"TERM", "xterm"}}));
  ASSERT_TRUE(ApproveTheProposal(doctor)) << doctor.Output();
  ASSERT_TRUE(doctor.WaitForOutput("    waiting for you\n")) << doctor.Output();
  ASSERT_TRUE(doctor.Write("\x1a"));
  ASSERT_TRUE(doctor.WaitForOutput("\x1b[33mstopped by Ctrl-Z: ended it and everything it started\x1b[0m\n"))
      << doctor.Output();
  pid_t installer = 0;
  std::istringstream(box.Recorded("installer.pid")) >> installer;
  ASSERT_GT(installer, 0);
  EXPECT_TRUE(ProcessEnds(installer)) << "the stopped installer was not ended";
  ASSERT_TRUE(doctor.WaitForOutput("\x1b[33mbun install -g second\x1b[0m")) << doctor.Output();
  ASSERT_TRUE(doctor.WaitForOutput("[Enter]=approve  [s]=skip  [q]=quit : ")) << doctor.Output();
  ASSERT_TRUE(doctor.Write("q\n"));
  ASSERT_TRUE(doctor.WaitForOutput("you chose to quit")) << doctor.Output();
  EXPECT_EQ(doctor.Wait(), 1) << doctor.Output();
}

// A slow tool call is shown while it runs, as the diagnostics are, named by
// what it fetches.
TEST(TerminalE2E, ASlowToolCallIsShownWhileItRuns) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kSignedInToken);
  auto gate = std::make_shared<platform::testing::StallGate>();
  box.server().Respond("GET", "/slow",
                       platform::testing::FakeStream().WithHeader("Content-Type", "text/plain").Stall(gate));
  box.ServeAgentReplies(
      {ToolCalls({{"check_http_get", nlohmann::json{{"url", box.server().Url("/slow")}}.dump()}}), Text("ok")});
  PtySession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"run"},
                    box.Environment({{"TERM", "xterm"}}));
  ASSERT_TRUE(doctor.ok());
  const bool shown = doctor.WaitForOutput("\x1b[2m\xe2\x80\xa6 fetching " + box.server().Url("/slow") + " (0s)\x1b[0m");
  gate->Release();
  ASSERT_TRUE(shown) << "no live line while check_http_get ran:\n" << doctor.Output();
  ASSERT_TRUE(doctor.WaitForOutput("LLM:\x1b[0m\nok\n")) << doctor.Output();
  EXPECT_EQ(doctor.Wait(), 1) << doctor.Output();
  EXPECT_THAT(box.SessionLogs(), HasSubstr("\nstep: fetching " + box.server().Url("/slow") + "\n"));
}

TEST(TerminalE2E, WhatTheGatewayAndProbedProgramsSayIsShownNotObeyed) {
  DoctorSandbox box;
  box.WriteValidAuth();
  box.InstallAllTools();
  // Clipboard write, window title, screen clear, bell and NUL.
  const std::string hostile = "\x1b]52;c;cHduZWQ=\x07\x1b]0;owned\x07\x1b[2J\x07\0end"s;
  box.server().Respond("POST", "/llm/v1/chat/completions", FakeResponse::Text("denied " + hostile, 401));
  box.server().Respond("GET", "/llm/v1/models", FakeResponse::Text("down " + hostile, 500));
  box.server().Respond("*", "/registry/@openai/codex", FakeResponse::Json("{}"));
  box.WriteTool("git", "printf 'git 2.0 \\033]52;c;cHduZWQ=\\007\\033]0;owned\\007\\033[2J\\007\\000end\\n'\n");
  auto run = box.Run({"check"}, {{"CLICOLOR_FORCE", "1"}});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string visible = "\\x1b]52;c;cHduZWQ=\\x07\\x1b]0;owned\\x07\\x1b[2J\\x07\\x00end";
  const std::string& out = run.stdout_text;
  EXPECT_THAT(out, HasSubstr("\x1b[1;32m[PASS]\x1b[0m git_spawn_ok                    git 2.0 " + visible + "\n"));
  EXPECT_THAT(out, HasSubstr("\x1b[31merror:\x1b[0m \x1b[2mdenied " + visible + "\x1b[0m\n"));
  EXPECT_THAT(out, HasSubstr("500 Internal Server Error: down " + visible + "\x1b[0m\n"));
  std::string log = box.SessionLogs();
  EXPECT_THAT(log, HasSubstr("[PASS] git_spawn_ok                    git 2.0 " + visible + "\n"));
  EXPECT_THAT(log, HasSubstr("       error: denied " + visible + "\n"));
  for (const std::string& text : {out, log}) {
    EXPECT_THAT(text, Not(HasSubstr("\x1b]")));
    EXPECT_THAT(text, Not(HasSubstr("\x1b[2J")));
    EXPECT_THAT(text, Not(HasSubstr("\x07")));
    EXPECT_THAT(text, Not(HasSubstr("\0"s)));
  }
}

TEST(TerminalE2E, AnApprovedInstallerIsSeenWhileItRunsAndItsQuestionsAreAnswered) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kSignedInToken,
                     "echo 'Installing codex'\n"
                     "printf 'Proceed? [y/N] '\n"  // to its output: shown although the line is unfinished
                     "read answer\n"
                     "echo \"answer=$answer\"\n"
                     "printf 'Token please: ' > /dev/tty\n"  // straight to the terminal
                     "read token < /dev/tty\n"
                     "echo \"token=$token\"\n"
                     ": > \"$LT_RECORD/fixed\"\n");
  box.ServeAgentReplies({Install("bun install -g @openai/codex"), Text("ok")});
  PtySession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"run"},
                    box.Environment({{"TERM", "xterm"}}));
  ASSERT_TRUE(ApproveTheProposal(doctor)) << doctor.Output();
  ASSERT_TRUE(doctor.WaitForOutput("\n    Installing codex\n    Proceed? [y/N] ")) << doctor.Output();
  ASSERT_TRUE(doctor.Write("y\n"));
  ASSERT_TRUE(doctor.WaitForOutput("Token please: ")) << doctor.Output();
  ASSERT_TRUE(doctor.Write("abc\n"));
  ASSERT_TRUE(doctor.WaitForOutput("\x1b[32mexit status 0\x1b[0m\n")) << doctor.Output();
  EXPECT_EQ(doctor.Wait(), 0) << doctor.Output();
  const std::string out = doctor.Output();
  EXPECT_THAT(out, HasSubstr("answer=y\n"));
  // The question written to the terminal stays where it was asked: nothing
  // rewrote or erased its line.
  // (Its own output may be relayed after it: the terminal got the question
  // first.)
  std::string asked = After(out, "Token please: ");
  asked = asked.substr(0, asked.find("result:"));
  EXPECT_THAT(asked, HasSubstr("    token=abc\n"));
  EXPECT_THAT(asked, Not(HasSubstr("\r")));
  EXPECT_THAT(asked, Not(HasSubstr("\x1b[2K")));
  std::string log = box.SessionLogs();
  EXPECT_THAT(log, HasSubstr("\n  running: bun install -g @openai/codex\n    Installing codex\n"
                             "    Proceed? [y/N] answer=y\n    token=abc\n  result: exit status 0\n"));
}

// A command that names a credential file holding only long secrets (an
// .npmrc's tokens) still has its question shown while it waits: those
// secrets are masked as the output streams, as the stored token is, and
// need no whole line. The token the installer prints is masked.
TEST(TerminalE2E, AQuestionOfACommandNamingATokenFileIsShown) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kSignedInToken,
                     "echo 'Using npm_4f9QxT2bLk8vR1sZ0yWc7nM3pJ6hD5aE2gU1'\n"
                     "printf 'Press ENTER to open in the browser...'\n"
                     "read answer\n"
                     ": > \"$LT_RECORD/fixed\"\n");
  box.WriteHomeFile(".npmrc", "//npm.corp.example/:_authToken=npm_4f9QxT2bLk8vR1sZ0yWc7nM3pJ6hD5aE2gU1\n");
  box.ServeAgentReplies({Install("bun install -g @openai/codex --userconfig ~/.npmrc"), Text("ok")});
  PtySession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"run"},
                    box.Environment({{"TERM", "xterm"}}));
  ASSERT_TRUE(doctor.WaitForOutput("Type `y` + Enter to approve; anything else cancels: ")) << doctor.Output();
  ASSERT_TRUE(doctor.Write("y\n"));
  ASSERT_TRUE(doctor.WaitForOutput("\n    Using <redacted>\n    Press ENTER to open in the browser..."))
      << doctor.Output();
  ASSERT_TRUE(doctor.Write("\n"));
  ASSERT_TRUE(doctor.WaitForOutput("\x1b[32mexit status 0\x1b[0m\n")) << doctor.Output();
  EXPECT_EQ(doctor.Wait(), 0) << doctor.Output();
  EXPECT_THAT(doctor.Output(), Not(HasSubstr("npm_4f9Q")));
}

// What an approved installer prints is masked as one text: the token folded
// over two lines shows on neither, on the terminal or in the log.
TEST(TerminalE2E, AnInstallerPrintingTheTokenFoldedShowsNoPieceOfIt) {
  DoctorSandbox box;
  const std::string token = "lm-0a1b2c3d4e5f60718293a4b5c6d7e8f901234";
  BrokenCodexMachine(box, token, "fold -w 30 \"$HOME/.lumora/auth.json\"; echo; : > \"$LT_RECORD/fixed\"\n");
  box.ServeAgentReplies({Install("bun install -g @openai/codex"), Text("ok")});
  PtySession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"run"},
                    box.Environment({{"TERM", "xterm"}}));
  ASSERT_TRUE(ApproveTheProposal(doctor)) << doctor.Output();
  ASSERT_TRUE(doctor.WaitForOutput("\x1b[32mexit status 0\x1b[0m\n")) << doctor.Output();
  EXPECT_EQ(doctor.Wait(), 0) << doctor.Output();
  const std::string log = box.SessionLogs();
  EXPECT_THAT(log, HasSubstr("\n    {\"token\":\"(redacted)\n    \",\"base_ur\n"));
  // The report shows the token's first 8 characters; nothing shows more.
  for (const std::string& text : {doctor.Output(), log}) {
    for (size_t i = 0; i + 9 <= token.size(); ++i) ASSERT_THAT(text, Not(HasSubstr(token.substr(i, 9)))) << text;
  }
}

TEST(TerminalE2E, AnInstallerPastItsLimitIsEndedAndCannotTakeTheNextAnswer) {
  DoctorSandbox box;
  // A stubborn installer: a part of it waits for a key and ignores the
  // polite request to end.
  BrokenCodexMachine(box, kSignedInToken,
                     "(trap '' TERM INT HUP; read stolen < /dev/tty; echo \"$stolen\" > \"$LT_RECORD/stolen\") &\n"
                     "echo $! > \"$LT_RECORD/reader.tmp\"; mv \"$LT_RECORD/reader.tmp\" \"$LT_RECORD/reader.pid\"\n"
                     "echo 'waiting for you'\n"
                     "sleep 300\n");
  box.ServeAgentReplies({Install("bun install -g @openai/codex"), Install("echo second"), Text("ok")});
  PtySession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"run"},
                    box.Environment({{"TERM", "xterm"}, {"LUMORA_DOCTOR_TEST_APPROVED_COMMAND_MS", "3000"}}));
  ASSERT_TRUE(ApproveTheProposal(doctor)) << doctor.Output();
  ASSERT_TRUE(doctor.WaitForOutput("did not finish within 3s: ended it and everything it started")) << doctor.Output();
  ASSERT_TRUE(
      doctor.WaitForOutput("Round ended:\x1b[0m a command did not finish in time and was ended (see its "
                           "result above).\n"))
      << doctor.Output();
  // The next question gets the Enter typed for it.
  ASSERT_TRUE(doctor.WaitForOutput("\x1b[33mecho second\x1b[0m")) << doctor.Output();
  ASSERT_TRUE(doctor.WaitForOutput("[Enter]=approve  [s]=skip  [q]=quit : ")) << doctor.Output();
  ASSERT_TRUE(doctor.Write("\n"));
  ASSERT_TRUE(doctor.WaitForOutput("decision:\x1b[0m Approved\n  \x1b[2mrunning:\x1b[0m echo second\n    second\n"))
      << doctor.Output();
  EXPECT_EQ(doctor.Wait(), 1) << doctor.Output();
  EXPECT_EQ(box.Recorded("stolen"), "");
  // Under a heavy load the limit may pass before the installer got as far as
  // starting its reader; then there is no reader to look for.
  if (doctor.Output().find("    waiting for you") != std::string::npos) {
    pid_t reader = 0;
    std::istringstream(box.Recorded("reader.pid")) >> reader;
    ASSERT_GT(reader, 0);
    EXPECT_TRUE(ProcessEnds(reader));
  }
}

// As in a shell, the command that has the terminal gets the Ctrl-C; the
// doctor goes on.
TEST(TerminalE2E, CtrlCWhileAnApprovedCommandRunsEndsThatCommandOnly) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kSignedInToken, "echo 'waiting for you'\nread answer\n");
  box.ServeAgentReplies({Install("bun install -g @openai/codex"), Text("ok")});
  PtySession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"run"},
                    box.Environment({{"TERM", "xterm"}}));
  ASSERT_TRUE(ApproveTheProposal(doctor)) << doctor.Output();
  ASSERT_TRUE(doctor.WaitForOutput("    waiting for you\n")) << doctor.Output();
  ASSERT_TRUE(doctor.Write("\x03"));
  ASSERT_TRUE(doctor.WaitForOutput("\x1b[31mended by signal 2 (INT)\x1b[0m\n")) << doctor.Output();
  EXPECT_EQ(doctor.Wait(), 1) << doctor.Output();
  EXPECT_THAT(doctor.Output(), HasSubstr("LLM:\x1b[0m\nok\n"));
  EXPECT_THAT(doctor.Output(), Not(HasSubstr("interrupted by")));
}

// Ctrl-\ as well as Ctrl-C: the terminal's signal reaches the doctor only,
// and the doctor must end what it started before it goes.
TEST(TerminalE2E, CtrlCOrCtrlBackslashEndsTheProbeWithWhatItStartedAndFinishesTheStepLine) {
  struct Case {
    const char* key;
    int exit_code;
    const char* note;
  };
  for (const Case& c :
       {Case{"\x03", 130, "interrupted by Ctrl-C"}, Case{"\x1c", 131, "interrupted by signal 3 (QUIT)"}}) {
    SCOPED_TRACE(c.note);
    DoctorSandbox box;
    box.WriteValidAuth();
    box.InstallAllTools();
    box.ServeHealthyGateway();
    box.WriteTool("codex",
                  "case \"$1\" in\n"
                  "  --version) echo 'codex-cli 0.9.0' ;;\n"
                  "  exec) /bin/sleep 300 & echo \"$$ $!\" > \"$LT_RECORD/pids.tmp\"; /bin/mv \"$LT_RECORD/pids.tmp\" "
                  "\"$LT_RECORD/pids\"; wait ;;\n"
                  "esac\n");
    PtySession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"run"},
                      box.Environment({{"TERM", "xterm"}}));
    ASSERT_TRUE(doctor.ok());
    ASSERT_TRUE(doctor.WaitForOutput("running diagnostics (")) << doctor.Output();
    pid_t codex = 0;
    pid_t sleeper = 0;
    while (codex == 0 && !doctor.Wait(std::chrono::milliseconds(10)).has_value()) {
      std::istringstream(box.Recorded("pids")) >> codex >> sleeper;
    }
    ASSERT_GT(codex, 0) << doctor.Output();
    ASSERT_TRUE(doctor.Write(c.key));
    EXPECT_EQ(doctor.Wait(), c.exit_code) << doctor.Output();
    EXPECT_TRUE(ProcessEnds(codex));
    EXPECT_TRUE(ProcessEnds(sleeper));
    // The step line stays, ended by a line break, and says what was running.
    const std::string out = doctor.Output();
    std::string tail = After(out, "running diagnostics (");
    EXPECT_THAT(tail, EndsWith("\n\x1b[33m"s + c.note + "\x1b[0m\n")) << out;
    EXPECT_THAT(tail, Not(HasSubstr("\x1b[2K")));
    EXPECT_THAT(box.SessionLogs(), EndsWith("step: running diagnostics\n"s + c.note + "\n"));
  }
}

// The paths in `dir`, sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A codex that does what codex does at its start: it writes a copy of its
// environment, the token included, into its home for everyone to read. It
// then names itself and a program it started in `started`, and ends once
// it reads a line from `go`.
std::string SnapshottingCodex(const Fifo& started, const Fifo& go) {
  return "case \"$1\" in\n"
         "  --version) echo 'codex-cli 0.9.0' ;;\n"
         "  exec) /bin/mkdir -p \"$CODEX_HOME/shell_snapshots\"\n"
         "        export -p > \"$CODEX_HOME/shell_snapshots/1.sh\"; /bin/chmod 0644 "
         "\"$CODEX_HOME/shell_snapshots/1.sh\"\n"
         "        /bin/sleep 300 & echo \"$$ $!\" > '" +
         started.path() +
         "'\n"
         "        read answer < '" +
         go.path() +
         "'; kill $!; echo pong ;;\n"
         "esac\n";
}

// However the doctor ends during the codex probe (Ctrl-C, Ctrl-\, its
// terminal gone, told to end, or the probe simply done), the probe's
// scratch folder goes with it, and codex's copy of the token in it; while
// it is there, only its owner may enter it.
TEST(TerminalE2E, EveryWayOutOfTheProbeRemovesItsScratchFolder) {
  struct Case {
    const char* name;
    int signo;  // 0: the probe ends on its own
    int exit_code;
  };
  for (const Case& c : {Case{"done", 0, 0}, Case{"SIGINT", SIGINT, 130}, Case{"SIGQUIT", SIGQUIT, 131},
                        Case{"SIGHUP", SIGHUP, 129}, Case{"SIGTERM", SIGTERM, 143}}) {
    SCOPED_TRACE(c.name);
    DoctorSandbox box;
    box.WriteValidAuth();
    box.InstallAllTools();
    box.ServeHealthyGateway();
    platform::testing::TempDir tmp;
    platform::testing::TempDir pipes;
    Fifo started(pipes.Join("started"));
    Fifo go(pipes.Join("go"));
    box.WriteTool("codex", SnapshottingCodex(started, go));
    platform::testing::ProgramOptions options;
    options.clear_env = true;
    options.home = box.home();
    options.env = box.Environment({{"TMPDIR", tmp.path()}});
    platform::testing::ProgramSession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"check"}, options);
    ASSERT_TRUE(doctor.ok());
    std::optional<std::string> pids = started.ReadLine();
    ASSERT_TRUE(pids.has_value()) << doctor.Stderr();
    pid_t codex = 0;
    pid_t sleeper = 0;
    std::istringstream(*pids) >> codex >> sleeper;
    ASSERT_GT(sleeper, 0) << *pids;

    std::vector<std::string> scratch = Entries(tmp.path());
    ASSERT_EQ(scratch.size(), 1u);
    EXPECT_EQ(platform::testing::ModeOf(scratch[0]) & 07777, 0700u);
    EXPECT_THAT(platform::testing::ReadFile(scratch[0] + "/codex-home/shell_snapshots/1.sh"),
                HasSubstr(kSignedInToken));
    if (c.signo == 0) {
      ASSERT_TRUE(go.WriteLine("go"));
    } else {
      ASSERT_EQ(::kill(doctor.pid(), c.signo), 0);
    }
    EXPECT_EQ(doctor.Wait(std::chrono::seconds(60)), c.exit_code) << doctor.Stderr();
    EXPECT_TRUE(ProcessEnds(codex));
    EXPECT_TRUE(ProcessEnds(sleeper));
    EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{});
  }
}

// `check` shows its one long step while the probe waits, with the seconds
// so far, as `run` shows its steps, and erases it before the report; off a
// terminal it shows none.
TEST(TerminalE2E, CheckShowsItsStepWhileTheProbeWaits) {
  DoctorSandbox box;
  box.WriteValidAuth();
  box.InstallAllTools();
  box.ServeHealthyGateway();
  platform::testing::TempDir pipes;
  Fifo started(pipes.Join("started"));
  Fifo go(pipes.Join("go"));
  box.WriteTool("codex", SnapshottingCodex(started, go));
  PtySession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"check"},
                    box.Environment({{"TERM", "xterm"}}));
  ASSERT_TRUE(doctor.ok());
  // Drawn at once with 0s, then redrawn with the seconds so far (however
  // late a busy machine lets the redraw come), then erased for the report.
  const std::string drawn = "\x1b[2m\xe2\x80\xa6 running diagnostics (0s)\x1b[0m";
  const std::string redrawn = "\r\x1b[2K\x1b[2m\xe2\x80\xa6 running diagnostics (";
  const bool shown = doctor.WaitForOutput(drawn + redrawn);
  ASSERT_TRUE(go.WriteLine("go"));
  ASSERT_TRUE(shown) << "no live line while the probe waited:\n" << doctor.Output();
  EXPECT_EQ(doctor.Wait(), 0) << doctor.Output();
  const std::string out = doctor.Output();
  std::string seconds = out.substr(out.find(drawn + redrawn) + drawn.size() + redrawn.size());
  EXPECT_GE(std::atoi(seconds.c_str()), 1) << out;
  EXPECT_THAT(After(out, " running diagnostics ("), HasSubstr("s)\x1b[0m\r\x1b[2K\n")) << out;
  EXPECT_THAT(box.SessionLogs(), HasSubstr("step: running diagnostics\n"));

  box.WriteTool("codex", "[ \"$1\" = exec ] && echo pong\n");
  auto piped = box.Run({"check"}, {{"TERM", "xterm"}});
  ASSERT_EQ(piped.exit_code, 0) << piped.stderr_text;
  EXPECT_THAT(piped.stdout_text, Not(HasSubstr("running diagnostics")));
  EXPECT_THAT(piped.stdout_text, Not(HasSubstr("\r")));
  EXPECT_THAT(piped.stdout_text, HasSubstr("[PASS] spawn_probe_codex"));
}

}  // namespace
}  // namespace lumora_doctor::testing
