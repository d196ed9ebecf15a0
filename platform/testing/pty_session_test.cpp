/*
 * Tests PtySession with /bin/sh: the program sees a terminal, typed text is read and echoed, the
 * exit code comes back, and a destroyed session ends its still-running program.
 */
#include "platform/testing/pty_session.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

TEST(PtySessionTest, TheProgramSeesATerminalAndReadsWhatIsTyped) {
  PtySession sh("/bin/sh",
                {"-c", "test -t 0 && test -t 1 && echo 'on a tty'; read answer; echo \"got [$answer]\"; exit 3"},
                {{"PATH", "/usr/bin:/bin"}});
  ASSERT_TRUE(sh.ok());
  ASSERT_TRUE(sh.WaitForOutput("on a tty\n"));
  ASSERT_TRUE(sh.Write("hello\n"));
  EXPECT_TRUE(sh.WaitForOutput("got [hello]\n"));
  EXPECT_EQ(sh.Wait(), 3);
  EXPECT_EQ(sh.Output(), "on a tty\nhello\ngot [hello]\n");  // the echo of the typing included
}

TEST(PtySessionTest, ADestroyedSessionTakesItsProgramAlong) {
  PtySession sh("/bin/sh", {"-c", "echo ready; sleep 300"}, {{"PATH", "/usr/bin:/bin"}});
  ASSERT_TRUE(sh.WaitForOutput("ready"));
  // The 1 ms wait fails while `sleep 300` runs. At scope end the destructor must kill the program,
  // or joining the reader would wait for the sleep.
  EXPECT_FALSE(sh.WaitForOutput("never", std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace platform::testing
