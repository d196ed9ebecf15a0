#include "lumora-doctor/src/repair/tools/approved_command.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lumora-doctor/src/repair/tools/command_masks.h"
#include "lumora-doctor/src/repair/tools/shell_words.h"
#include "lumora-doctor/testing/credential_fixtures.h"
#include "lumora-doctor/testing/fake_programs.h"
#include "lumora-doctor/testing/scoped_env.h"
#include "platform/testing/program.h"

namespace lumora_doctor::repair::tools {
namespace {

using platform::testing::TempDir;
using std::chrono::milliseconds;

// Runs `script` as an approved command through a console over a string.
struct Ran {
  platform::Result<ApprovedRun> run = platform::Error("not run");
  std::string shown;
};

Ran RunScript(const std::string& script, milliseconds limit = milliseconds(30000), size_t tail = 4000) {
  std::ostringstream out;
  console::SessionLog no_file;
  console::Console console(out, no_file, console::Styler(false));
  SecretMasks masks;
  masks.AddKnownSecret("s3cr3t-t0ken");
  Ran ran;
  ran.run = RunApprovedCommand({"/bin/sh", {"-c", script}, "install s3cr3t-t0ken", false, limit, tail}, &console,
                               &masks, platform::cancel::Context());
  ran.shown = out.str();
  return ran;
}

// Runs `command` through a console over a string and a session log file;
// what both got is read once the log is closed.
struct RanLogged {
  platform::Result<ApprovedRun> run = platform::Error("not run");
  std::string shown;
  std::string logged;
};

RanLogged RunLogged(const ApprovedCommand& command, const SecretMasks* masks) {
  TempDir dir;
  const std::string log_path = dir.Join("session.log");
  std::ostringstream out;
  RanLogged ran;
  {
    console::SessionLog log(open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    console::Console console(out, log, console::Styler(false));
    ran.run = RunApprovedCommand(command, &console, masks, platform::cancel::Context());
  }
  ran.shown = out.str();
  ran.logged = platform::testing::ReadFile(log_path);
  return ran;
}

TEST(ApprovedCommandTest, ThePersonSeesItsOutputMaskedAndVisibleThenHowItEnded) {
  struct Case {
    const char* name;
    std::string script;
    std::string shown;
    std::optional<int> exit_code;
  } cases[] = {
      {"exit 0", "echo one; echo two >&2", "    one\n    two\n  result: exit status 0\n", 0},
      {"failure", "printf 'token s3cr3t-t0ken\\r\\nbell\\007 title\\033]0;t\\007\\n'; exit 3",
       "    token (redacted)\n    bell\\x07 title\\x1b]0;t\\x07\n  result: failed with exit status 3\n", 3},
      // A lone carriage return (a redrawn progress line) ends a line; a last
      // line without a line break is still shown.
      {"progress", "printf '10%%\\r100%%\\rdone'", "    10%\n    100%\n    done\n  result: exit status 0\n", 0},
      {"signal", "kill -9 $$", "  result: ended by signal 9 (KILL)\n", std::nullopt},
      // The output is masked as one text before it is split into lines: a
      // token split by a line break, or by the cut of a long line, is found.
      {"token over two lines", "printf 's3cr3t-\\nt0ken\\ns3cr3t\\r\\n-t0ken end\\n'",
       "    (redacted)\n    \n    (redacted)\n     end\n  result: exit status 0\n", 0},
      {"token at a long line's cut", "head -c 4090 /dev/zero | tr '\\0' a; printf 's3cr3t-t0ken\\n'",
       "    " + std::string(4090, 'a') + "(redac\n    ted)\n  result: exit status 0\n", 0},
      // A line too long for one is shown in pieces, never cut inside a character.
      {"long line", "head -c 4095 /dev/zero | tr '\\0' a; printf '\\303\\251b\\n'",
       "    " + std::string(4095, 'a') +
           "\n    \xc3\xa9"
           "b\n  result: exit status 0\n",
       0},
  };
  for (const Case& c : cases) {
    Ran ran = RunScript(c.script);
    ASSERT_TRUE(ran.run.ok()) << c.name << ": " << ran.run.error().text();
    EXPECT_EQ(ran.shown, "  running: install (redacted)\n" + c.shown) << c.name;
    EXPECT_EQ(ran.run->exit_code, c.exit_code) << c.name;
  }
}

TEST(ApprovedCommandTest, TheModelGetsTheEndOfEachStream) {
  Ran ran = RunScript("head -c 10000 /dev/zero | tr '\\0' c; printf 'caf\\303\\251' >&2", milliseconds(30000), 4000);
  ASSERT_TRUE(ran.run.ok());
  EXPECT_EQ(ran.run->stdout_tail, "\xe2\x80\xa6(truncated)\xe2\x80\xa6\n" + std::string(4000, 'c'));
  EXPECT_EQ(ran.run->stderr_tail, "caf\xc3\xa9");
}

// The tail is cut after the token was masked whole, whether the cut falls
// inside the token near the start of the output or after much of it.
TEST(ApprovedCommandTest, TheTailNeverCutsTheTokenInTwo) {
  for (int before : {100, 100000}) {
    Ran ran = RunScript("head -c " + std::to_string(before) +
                        " /dev/zero | tr '\\0' z; printf s3cr3t-t0ken; head -c 3990 /dev/zero | tr '\\0' w");
    ASSERT_TRUE(ran.run.ok()) << before;
    EXPECT_EQ(ran.run->stdout_tail, "\xe2\x80\xa6(truncated)\xe2\x80\xa6\n(redacted)" + std::string(3990, 'w'))
        << before;
  }
}

// A command that prints without end adds its first and last lines to the
// log and says how much it left out; the person still sees everything.
TEST(ApprovedCommandTest, WhatOneCommandAddsToTheLogIsBounded) {
  const std::string script = "echo first; head -c 2997000 /dev/zero | tr '\\0' x | fold -w 999; echo; echo last";
  RanLogged ran = RunLogged({"/bin/sh", {"-c", script}, "flood", false, milliseconds(60000), 4000}, nullptr);
  ASSERT_TRUE(ran.run.ok()) << ran.run.error().text();
  const std::string& logged = ran.logged;
  const std::string& shown = ran.shown;
  const std::string line = "    " + std::string(999, 'x') + "\n";
  const std::string head = "  running: flood\n    first\n";
  const std::string end = "    last\n  result: exit status 0\n";
  EXPECT_EQ(shown.size(), head.size() + 3000 * line.size() + end.size());
  EXPECT_LE(logged.size(), (size_t{1} << 20) + 200);
  EXPECT_EQ(logged.rfind(head + line, 0), 0u);
  EXPECT_NE(logged.find(" bytes of output left out of this log]\n" + line), std::string::npos);
  EXPECT_TRUE(logged.ends_with(line + end));
  // What was left out and what was logged add up to all of it.
  const size_t at = logged.find("    [");
  ASSERT_NE(at, std::string::npos);
  const size_t note = logged.find('\n', at) + 1 - at;
  EXPECT_EQ(logged.size() - note + std::stoul(logged.substr(at + 5)), shown.size());
}

// A command that prints a .pgpass is masked by that format's rules on the
// terminal, in the log and for the model: also a line it pauses in (not
// shown before it is whole) and the line the tail's window starts inside
// (left out). The same output of any other command passes unchanged.
TEST(ApprovedCommandTest, OutputOfAKnownFileFormatIsMaskedByItsRulesEverywhere) {
  const std::string script =
      "printf 'db.example:5432:*:app:pg-'; sleep 0.3; printf 's3cret\\n'; i=0; while [ $i -lt 200 ]; do "
      "echo \"host$i.example:5432:db:user:secretpw$i\"; i=$((i+1)); done";
  for (redaction::FileKind kind : {redaction::FileKind::kPgpass, redaction::FileKind::kUnknown}) {
    const bool pgpass = kind == redaction::FileKind::kPgpass;
    SecretMasks masks;
    RanLogged ran =
        RunLogged({"/bin/sh", {"-c", script}, "cat ~/.pgpass", false, milliseconds(30000), 4000, kind}, &masks);
    const platform::Result<ApprovedRun>& run = ran.run;
    ASSERT_TRUE(run.ok()) << run.error().text();
    const std::string& logged = ran.logged;
    const std::string& shown = ran.shown;
    for (const std::string& text : {shown, logged}) EXPECT_EQ(text.find("s3cret") == std::string::npos, pgpass);
    for (const std::string& text : {shown, logged, run->stdout_tail}) {
      EXPECT_EQ(text.find("secretpw") == std::string::npos, pgpass) << text;
    }
    const std::string first =
        pgpass ? "    db.example:5432:*:app:<redacted>\n" : "    db.example:5432:*:app:pg-s3cret\n";
    EXPECT_EQ(shown.rfind("  running: cat ~/.pgpass\n" + first, 0), 0u) << shown;
    EXPECT_EQ(logged.rfind("  running: cat ~/.pgpass\n" + first, 0), 0u) << logged;
    EXPECT_TRUE(shown.ends_with(pgpass ? "    host199.example:5432:db:user:<redacted>\n  result: exit status 0\n"
                                       : "    host199.example:5432:db:user:secretpw199\n  result: exit status 0\n"));
    // The tail starts at a whole line.
    EXPECT_EQ(run->stdout_tail.rfind(
                  pgpass ? "\xe2\x80\xa6(truncated)\xe2\x80\xa6\nhost" : "\xe2\x80\xa6(truncated)\xe2\x80\xa6\n", 0),
              0u)
        << run->stdout_tail;
  }
}

// A private key a command prints (cat ~/.ssh/id_ed25519, openssl genpkey)
// keeps its armour lines and loses its body on the terminal, in the log
// and for the model, also when the command pauses inside the body; a
// public key passes unchanged.
TEST(ApprovedCommandTest, APrivateKeyItPrintsIsMaskedOnTheTerminalAndInTheLog) {
  const std::string script =
      "printf -- '-----BEGIN OPENSSH PRIVATE KEY-----\\nb3BlbnNzaC1r'; sleep 0.3; "
      "printf 'ZXktdjEAAAAA\\nQyNTUxOQAAACDx\\n-----END OPENSSH PRIVATE KEY-----\\n'; "
      "printf -- '-----BEGIN PUBLIC KEY-----\\nMFkwEwYHKoZIzj0C\\n-----END PUBLIC KEY-----\\n'";
  SecretMasks masks;
  RanLogged ran =
      RunLogged({"/bin/sh", {"-c", script}, "cat ~/.ssh/id_ed25519", false, milliseconds(30000), 4000}, &masks);
  ASSERT_TRUE(ran.run.ok()) << ran.run.error().text();
  const std::string shown =
      "  running: cat ~/.ssh/id_ed25519\n    -----BEGIN OPENSSH PRIVATE KEY-----\n    <redacted>\n"
      "    -----END OPENSSH PRIVATE KEY-----\n    -----BEGIN PUBLIC KEY-----\n    MFkwEwYHKoZIzj0C\n"
      "    -----END PUBLIC KEY-----\n  result: exit status 0\n";
  EXPECT_EQ(ran.shown, shown);
  EXPECT_EQ(ran.logged, shown);
  EXPECT_EQ(ran.run->stdout_tail,
            "-----BEGIN OPENSSH PRIVATE KEY-----\n<redacted>\n-----END OPENSSH PRIVATE KEY-----\n"
            "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0C\n-----END PUBLIC KEY-----\n");
}

// What a command prints of the credential files it names reaches the
// terminal, the log and the model as the whole output reads masked (real
// output of tail, cut and cat): a key's body in pieces that go on over a
// line break, also while the command pauses inside one, passwords that are
// words, an ordinary file and a public key whole; and a tail whose window
// starts inside a key's body.
TEST(ApprovedCommandTest, TheSecretsOfTheFilesItPrintsAreMaskedAsInTheWholeOutput) {
  TempDir home;
  lumora_doctor::testing::ScopedEnv env("HOME", home.path());
  for (const lumora_doctor::testing::CredentialHomeFile& file : lumora_doctor::testing::kCredentialHome) {
    home.WriteFile(std::string(file.home_path),
                   lumora_doctor::testing::ReadCredentialFixture(std::string(file.fixture)));
  }
  SecretMasks session;
  session.AddKnownSecret("lm-0123456789abcdef0123");
  const CommandMasks masks =
      MasksForCommand(CredentialFilesNamed(CommandWords("cat ~/.ssh/id_ed25519 ~/.ssh/id_rsa ~/.pgpass")), &session);
  ASSERT_NE(masks.get(), nullptr);
  std::string printed;
  for (const char* capture : {"tail-c88-ed25519", "cut-f5-pgpass", "cat-pgpass-hosts", "public-ed25519"}) {
    printed += lumora_doctor::testing::ReadCredentialFixture(std::string(capture) + ".out");
  }
  const std::string out = home.WriteFile("printed.txt", printed);
  // It pauses after the first five characters of a piece of the body.
  RanLogged ran = RunLogged({"/bin/sh",
                             {"-c", "head -c 5 " + out + "; sleep 0.3; tail -c +6 " + out},
                             "cat ~/.ssh/id_ed25519",
                             false,
                             milliseconds(30000),
                             4000},
                            masks.get());
  ASSERT_TRUE(ran.run.ok()) << ran.run.error().text();
  std::string shown = "  running: cat ~/.ssh/id_ed25519\n";
  const std::string masked = masks.get()->ForPerson(printed);
  for (size_t at = 0; at < masked.size(); at = masked.find('\n', at) + 1) {
    shown += "    " + masked.substr(at, masked.find('\n', at) + 1 - at);
  }
  shown += "  result: exit status 0\n";
  EXPECT_EQ(ran.shown, shown);
  EXPECT_EQ(ran.logged, shown);
  EXPECT_EQ(ran.run->stdout_tail, masks.get()->ForModel(printed));

  // The window of a tail of 100 bytes starts inside the body of one of 60
  // copies of the RSA key; masked, each copy is some 100 bytes, far less
  // than what the window's start may hide, and the tail is still there.
  const std::string key = lumora_doctor::testing::ReadCredentialFixture("id_rsa_crlf");
  const size_t window = 100 + CutMargin(masks.get()) + 4;
  ASSERT_LT(window, 60 * key.size());
  const size_t start = (60 * key.size() - window) % key.size();
  ASSERT_GT(start, key.find('\n') + 10);
  ASSERT_LT(start, key.find("-----END") - 10);
  ran = RunLogged({"/bin/sh",
                   {"-c", "for i in $(seq 60); do cat ~/.ssh/id_rsa; done"},
                   "cat ~/.ssh/id_rsa",
                   false,
                   milliseconds(30000),
                   100},
                  masks.get());
  ASSERT_TRUE(ran.run.ok()) << ran.run.error().text();
  const std::string& tail = ran.run->stdout_tail;
  EXPECT_TRUE(tail.starts_with("\xe2\x80\xa6(truncated)\xe2\x80\xa6\n")) << tail;
  EXPECT_TRUE(tail.ends_with("<redacted>\r\n-----END RSA PRIVATE KEY-----\r\n")) << tail;
  const size_t body = key.find('\n') + 1;
  for (size_t at = body; at + 16 < key.find("-----END"); ++at) {
    const std::string run = key.substr(at, 16);
    if (run.find_first_of("\r\n") == std::string::npos) {
      EXPECT_EQ(tail.find(run), std::string::npos) << tail;
    }
  }
}

// The doctor interrupted (Ctrl-C, SIGTERM) while a command that prints a
// key file has a line held back, since a run of the key's body may still
// go on from its last characters: the line reaches the terminal and the
// log before the note of the interruption, masked as the command's end
// would show it.
TEST(ApprovedCommandTest, ALineHeldBackIsShownWhenTheDoctorIsInterrupted) {
  TempDir home;
  lumora_doctor::testing::ScopedEnv env("HOME", home.path());
  home.WriteFile(".ssh/id_ed25519", lumora_doctor::testing::ReadCredentialFixture("id_ed25519"));
  SecretMasks session;
  const CommandMasks masks =
      MasksForCommand(CredentialFilesNamed(CommandWords("ssh -v -i ~/.ssh/id_ed25519 db.example.com")), &session);
  ASSERT_NE(masks.get(), nullptr);
  // "2" stands in the key's body: a run may start there.
  const std::string held = "debug1: Connecting to db.example.com port 22";
  const std::string log_path = home.Join("session.log");
  const std::string read_it = home.Join("read-it");
  // The doctor must have taken the line in, and whatever it showed after
  // it would show it too. So the command writes one byte more to its
  // standard output (an unfinished line, which shows nothing) and waits
  // until the doctor has read that byte, which it reads only once done with
  // the line.
  const std::string script = "echo '" + held + "'\n" + "/usr/bin/python3 - '" + read_it +
                             "' <<'EOF'\n"
                             "import fcntl, os, struct, sys, termios, time\n"
                             "def wait_read():\n"
                             "    while struct.unpack('i', fcntl.ioctl(1, termios.FIONREAD, b'0000'))[0]:\n"
                             "        time.sleep(0.005)\n"
                             "wait_read()\n"
                             "os.write(1, b'd')\n"
                             "wait_read()\n"
                             "open(sys.argv[1], 'w').close()\n"
                             "time.sleep(300)\n"
                             "EOF\n";
  std::ostringstream out;
  {
    console::SessionLog log(open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    console::Console console(out, log, console::Styler(false));
    auto [stop, cancel] = platform::cancel::WithCancel(platform::cancel::Background());
    std::thread command([&, stop = stop] {
      (void)RunApprovedCommand({"/bin/sh", {"-c", script}, "ssh", false, milliseconds(300000), 4000}, &console,
                               masks.get(), stop);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access(read_it.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    // As the doctor's interrupt handler does.
    console.Interrupt("interrupted");
    cancel();
    command.join();
  }
  EXPECT_EQ(out.str(), "  running: ssh\n    " + held + "\n\ninterrupted\n");
  EXPECT_EQ(platform::testing::ReadFile(log_path), "  running: ssh\n    " + held + "\ninterrupted\n");

  // Once the command is over, its end has shown the line: an interruption
  // after it shows it no more.
  std::ostringstream after;
  console::SessionLog no_file;
  console::Console console(after, no_file, console::Styler(false));
  ASSERT_TRUE(RunApprovedCommand({"/bin/sh", {"-c", "echo '" + held + "'"}, "ssh", false, milliseconds(30000), 4000},
                                 &console, masks.get(), platform::cancel::Context())
                  .ok());
  console.Interrupt("interrupted");
  EXPECT_EQ(after.str(), "  running: ssh\n    " + held + "\n  result: exit status 0\n\ninterrupted\n");
}

// A line held back since a key's body may go on from it still comes before
// what the command wrote to its other stream after it, on the terminal and
// in the log; a run that does go on is then masked from the next line on.
TEST(ApprovedCommandTest, ALineHeldBackKeepsItsPlaceBeforeTheOtherStream) {
  TempDir home;
  lumora_doctor::testing::ScopedEnv env("HOME", home.path());
  const std::string key = lumora_doctor::testing::ReadCredentialFixture("id_ed25519");
  home.WriteFile(".ssh/id_ed25519", key);
  SecretMasks session;
  const CommandMasks masks =
      MasksForCommand(CredentialFilesNamed(CommandWords("ssh -v -i ~/.ssh/id_ed25519 db.example.com")), &session);
  ASSERT_NE(masks.get(), nullptr);
  // "2" stands in the key's body: a run may start there.
  const std::string held = "debug1: Connecting to db.example.com port 22";
  const std::string run = key.substr(key.find('\n') + 1, 20);
  const std::string log_path = home.Join("session.log");
  std::ostringstream out;
  {
    console::SessionLog log(open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    console::Console console(out, log, console::Styler(false));
    // The standard error's line is logged before the command writes on:
    // what it writes after it cannot have been read before it.
    const std::string script = "echo '" + held + "'; echo 'debug1: other.' >&2; until grep -q other " + log_path +
                               "; do sleep 0.01; done; echo '" + run.substr(0, 8) +
                               "'; echo 'debug1: again.' >&2; until grep -q again " + log_path +
                               "; do sleep 0.01; done; echo '" + run.substr(8) + " done.'";
    ASSERT_TRUE(RunApprovedCommand({"/bin/sh", {"-c", script}, "ssh", false, milliseconds(30000), 4000}, &console,
                                   masks.get(), platform::cancel::Context())
                    .ok());
  }
  const std::string lines =
      "    " + held + "\n    debug1: other.\n    " + run.substr(0, 8) + "\n    debug1: again.\n    <redacted> done.\n";
  EXPECT_EQ(out.str(), "  running: ssh\n" + lines + "  result: exit status 0\n");
  EXPECT_EQ(platform::testing::ReadFile(log_path), "  running: ssh\n" + lines + "  result: exit status 0\n");
}

TEST(ApprovedCommandTest, AtItsLimitItIsEndedWithEverythingItStarted) {
  TempDir dir;
  const std::string pidfile = dir.Join("grandchild.pid");
  // The grandchild ignores the polite request; the kill that follows gets it.
  Ran ran = RunScript("trap '' TERM; (trap '' TERM; sleep 300) & echo $! > " + pidfile + "; wait", milliseconds(300));
  ASSERT_FALSE(ran.run.ok());
  EXPECT_TRUE(ran.run.error().Is(kTimedOutCode));
  EXPECT_EQ(ran.run.error().text(), "timeout after 0s");
  EXPECT_EQ(ran.shown,
            "  running: install (redacted)\n  result: did not finish within 0s: ended it and everything it "
            "started\n");
  pid_t grandchild = 0;
  std::ifstream(pidfile) >> grandchild;
  // Under a heavy load the limit may pass before the script got as far as
  // starting it; then there is nothing left to end.
  if (grandchild > 0) {
    EXPECT_TRUE(lumora_doctor::testing::ProcessEnds(grandchild));
  }
}

TEST(ApprovedCommandTest, AProgramThatCannotStartIsNamed) {
  std::ostringstream out;
  console::SessionLog no_file;
  console::Console console(out, no_file, console::Styler(false));
  auto run = RunApprovedCommand({"/nonexistent/installer", {}, "installer", true, milliseconds(1000), 10}, &console,
                                nullptr, platform::cancel::Context());
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().text(), "io: no such file or directory");
  EXPECT_EQ(out.str(),
            "  running: installer\n  result: could not start /nonexistent/installer: no such file or directory\n");
}

}  // namespace
}  // namespace lumora_doctor::repair::tools
