/*
 * Exercises pipe.h from a single thread or with one helper thread: the ends' close-on-exec flag
 * and closing with their owner, a write to a gone reader reported as an error under default
 * SIGPIPE, WriteAll waiting on a full non-blocking pipe, and ReadSome's three outcomes.
 */
#include "platform/process/pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace platform::process {
namespace {

TEST(PipeTest, EndsAreCloseOnExecAndClosedByOwner) {
  int read_fd = -1;
  {
    auto pipe = MakePipe();
    ASSERT_TRUE(pipe.ok()) << pipe.error().text();
    read_fd = pipe->read.get();
    EXPECT_TRUE(::fcntl(pipe->read.get(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(pipe->write.get(), F_GETFD) & FD_CLOEXEC);
    ASSERT_TRUE(WriteAll(pipe->write.get(), "abc").ok());
    char buf[4] = {};
    ASSERT_EQ(::read(pipe->read.get(), buf, 3), 3);
    EXPECT_EQ(std::string(buf), "abc");
  }
  // Once `pipe` left scope its UniqueFd closed the read end, so F_GETFD on that number fails with
  // -1.
  EXPECT_EQ(::fcntl(read_fd, F_GETFD), -1);  // closed with its owner
}

// With SIGPIPE at its default, a raised signal would end the test binary
// right here.
TEST(PipeTest, WriteToGoneReaderIsAnErrorNotASignal) {
  struct sigaction dfl {
  }, old{};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, &old);
  auto pipe = MakePipe();
  ASSERT_TRUE(pipe.ok());
  // With no reader left, every later write to this pipe fails with EPIPE.
  pipe->read.reset();
  auto n = WriteSome(pipe->write.get(), "x");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text(), "write: broken pipe");
  Status all = WriteAll(pipe->write.get(), "xyz");
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().text(), "write: broken pipe");
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(PipeTest, WriteAllWaitsOnFullNonBlockingPipe) {
  auto pipe = MakePipe();
  ASSERT_TRUE(pipe.ok());
  ASSERT_TRUE(SetNonBlocking(pipe->write.get(), true).ok());
  // 1 << 20 is 1 MiB, more than a pipe buffer holds, so WriteAll meets a full non-blocking end and
  // must keep writing as the reader drains it.
  std::string big(1 << 20, 'z');
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(pipe->read.get(), buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  });
  EXPECT_TRUE(WriteAll(pipe->write.get(), big).ok());
  // Closing the write end lets the reader's read return 0, ending its loop so join returns.
  pipe->write.reset();
  reader.join();
  EXPECT_EQ(got.size(), big.size());
}

// Bytes, then nothing yet on a non-blocking end, then the end once the
// writer has gone.
TEST(PipeTest, ReadSomeTellsBytesNothingYetAndTheEnd) {
  auto pipe = MakePipe();
  ASSERT_TRUE(pipe.ok());
  ASSERT_TRUE(SetNonBlocking(pipe->read.get(), true).ok());
  char buf[16];
  ASSERT_TRUE(WriteAll(pipe->write.get(), "abc").ok());
  ReadSomeResult read = ReadSome(pipe->read.get(), buf);
  EXPECT_EQ(std::string(buf, read.bytes), "abc");
  EXPECT_FALSE(read.ended);
  // Empty pipe with a live writer: a non-blocking read gives 0 bytes and no end.
  read = ReadSome(pipe->read.get(), buf);
  EXPECT_EQ(read.bytes, 0u);
  EXPECT_FALSE(read.ended);
  pipe->write.reset();
  read = ReadSome(pipe->read.get(), buf);
  EXPECT_EQ(read.bytes, 0u);
  EXPECT_TRUE(read.ended);
}

}  // namespace
}  // namespace platform::process
