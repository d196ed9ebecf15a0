#include "kelvar/middleware/shell_tool/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/process/child.h"
#include "platform/text/known_secrets.h"

namespace kelvar::middleware::shell_tool {
namespace {

namespace process = platform::process;

// A session that is done lets go of its process, and so of the descriptor
// that watches it, once its waiter has; not when the table forgets the
// session half an hour later. What list and poll report of it stays.
TEST(ShellSessionTest, ADoneSessionLetsGoOfItsProcess) {
  process::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "exit 3"};
  auto spawned = process::Child::Spawn(options);
  ASSERT_TRUE(spawned.ok()) << spawned.error().text();
  auto child = std::make_shared<process::Child>(std::move(*spawned));
  const int pidfd = child->exit_fd();
  if (pidfd < 0) GTEST_SKIP() << "the kernel offers no pidfd";
  auto session = std::make_shared<ShellSession>("s1", "exit 3", 0);
  session->SetProcess(child, process::UniqueFd());
  const pid_t pid = child->pid();
  ASSERT_TRUE(child->Wait().ok());
  child.reset();  // the waiter is done with it
  ASSERT_NE(::fcntl(pidfd, F_GETFD), -1) << "closed while the session still runs";

  session->MarkDone(3);
  EXPECT_EQ(::fcntl(pidfd, F_GETFD), -1) << "the done session still holds its pidfd";
  EXPECT_EQ(errno, EBADF);
  const SessionInfo info = session->Info();
  EXPECT_EQ(info.pid, pid);
  EXPECT_EQ(info.exit_code, 3);
  EXPECT_EQ(info.status, kStatusDone);
  EXPECT_EQ(session->KillGroup().error().text(), "signal: no process");
}

// Output is masked as one stream: a secret that arrives in two writes, and
// one that reads take in two halves, both read "***"; the tail that may
// still start a secret waits, and comes out before the session says done.
TEST(ShellSessionTest, OutputIsMaskedAsOneStreamAndWholeOnceDone) {
  auto secrets = std::make_shared<platform::text::KnownSecrets>("***", 8);
  secrets->Add("sk-session/key-2468");
  ShellSession session("s1", "cat", 0, secrets);
  const auto all = [](const ShellSession::Draft&) { return true; };
  std::string read;
  session.AppendOutput("one sk-session/");
  session.AppendOutput("key-2468 two sk-ses");
  ShellSession::OutputPart running = session.Read(1000, all);
  EXPECT_FALSE(running.done);
  read += running.text;
  session.AppendOutput("sion/key-2468 three sk-");
  read += session.Read(1000, all).text;
  session.MarkDone(0);
  ShellSession::OutputPart done = session.Read(1000, all);
  EXPECT_TRUE(done.done);
  read += done.text;
  EXPECT_EQ(read, "one *** two *** three sk-");
}

}  // namespace
}  // namespace kelvar::middleware::shell_tool
