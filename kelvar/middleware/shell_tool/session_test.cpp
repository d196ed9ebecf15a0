#include "kelvar/middleware/shell_tool/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "platform/process/child.h"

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

}  // namespace
}  // namespace kelvar::middleware::shell_tool
