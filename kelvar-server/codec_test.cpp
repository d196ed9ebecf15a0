#include "kelvar-server/codec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kelvar-server/testing/test_pipe.h"

namespace kelvar_server {
namespace {

// Feeds `input` into a pipe from another thread (it may exceed the pipe's
// capacity) and reads every line back.
std::vector<std::string> ReadAll(const std::string& input, size_t buffer_size = LineReader::kBufferSize) {
  TestPipe pipe;
  std::thread writer([&] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(pipe.write_fd(), input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    pipe.CloseWrite();
  });
  LineReader reader(pipe.read_fd(), "test input", buffer_size);
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.ReadLine();
    EXPECT_TRUE(line.ok());
    if (!line.ok() || !line->has_value()) break;
    lines.push_back(**line);
  }
  writer.join();
  return lines;
}

TEST(LineReaderTest, SplitsLinesAndKeepsAFinalLineWithoutLineFeed) {
  struct Row {
    std::string input;
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {"", {}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"\n\n x \r\n", {"", "", " x \r"}},
      {"no newline", {"no newline"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ReadAll(row.input), row.lines) << row.input;
    EXPECT_EQ(ReadAll(row.input, 2), row.lines) << "tiny buffer: " << row.input;
  }
}

TEST(LineReaderTest, LinesLongerThanTheBufferHaveNoLimit) {
  std::string big(3 * LineReader::kBufferSize + 17, 'x');
  std::vector<std::string> lines = ReadAll("first\n" + big + "\nlast");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1].size(), big.size());
  EXPECT_EQ(lines[1], big);
  EXPECT_EQ(lines[2], "last");
}

TEST(LineReaderTest, AReadFailureIsAnError) {
  LineReader reader(-1, "/dev/stdin");
  auto line = reader.ReadLine();
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error().text(), "read /dev/stdin: bad file descriptor");
}

// A host that made our input non-blocking: a read that finds nothing yet
// waits for the rest of the line instead of failing.
TEST(LineReaderTest, ANonBlockingInputIsWaitedFor) {
  TestPipe pipe;
  ASSERT_EQ(::fcntl(pipe.read_fd(), F_SETFL, ::fcntl(pipe.read_fd(), F_GETFL) | O_NONBLOCK), 0);
  ASSERT_EQ(::write(pipe.write_fd(), "hel", 3), 3);
  LineReader reader(pipe.read_fd(), "test input");
  std::optional<platform::Result<std::optional<std::string>>> line;
  std::thread reading([&] { line = reader.ReadLine(); });
  // Once the reader has taken the start, the pipe is empty: its next read
  // finds nothing, unless the rest below comes first (both must give the
  // line).
  int unread = 1;
  while (unread > 0 && ::ioctl(pipe.read_fd(), FIONREAD, &unread) == 0) std::this_thread::yield();
  ASSERT_EQ(::write(pipe.write_fd(), "lo\n", 3), 3);
  reading.join();
  ASSERT_TRUE(line.has_value());
  ASSERT_TRUE(line->ok()) << line->error().text();
  EXPECT_EQ(**line, std::optional<std::string>("hello"));
}

// Lines from many threads, written whole or in pieces, arrive whole, each
// exactly once.
TEST(LineWriterTest, ConcurrentLinesNeverInterleave) {
  TestPipe pipe;
  LineWriter writer(pipe.write_fd());
  constexpr int kThreads = 4;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&writer, t] {
      const std::string line(20000, static_cast<char>('a' + t));
      const std::string_view pieces[] = {std::string_view(line).substr(0, 7), "", std::string_view(line).substr(7)};
      for (int i = 0; i < kLines; ++i) {
        if (t % 2 == 0) {
          writer.WriteLine(line);
        } else {
          writer.WriteJoined(pieces);
        }
      }
    });
  }
  std::vector<int> counts(kThreads, 0);
  for (int n = 0; n < kThreads * kLines; ++n) {
    auto line = pipe.NextLine();
    ASSERT_TRUE(line.has_value());
    ASSERT_EQ(line->size(), 20000u);
    char c = (*line)[0];
    ASSERT_EQ(line->find_first_not_of(c), std::string::npos) << "interleaved line";
    ++counts[c - 'a'];
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counts, std::vector<int>(kThreads, kLines));
}

// Reads exactly `n` bytes from `fd` (blocking), or fewer at end of file.
std::string ReadBytes(int fd, size_t n) {
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd, out.data() + done, n - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  out.resize(done);
  return out;
}

// A host that makes our output non-blocking and reads late still gets every
// line whole: the writer waits for room instead of dropping what does not fit.
TEST(LineWriterTest, ANonBlockingOutputThatIsFullIsWaitedFor) {
  TestPipe pipe;
  ASSERT_EQ(::fcntl(pipe.write_fd(), F_SETFL, ::fcntl(pipe.write_fd(), F_GETFL) | O_NONBLOCK), 0);
  // Fill the pipe until it takes nothing more.
  const std::string filler(4096, 'f');
  size_t filled = 0;
  for (ssize_t n; (n = ::write(pipe.write_fd(), filler.data(), filler.size())) > 0;) filled += static_cast<size_t>(n);
  ASSERT_EQ(errno, EAGAIN);

  LineWriter writer(pipe.write_fd());
  std::vector<std::string> lines;
  for (char c : {'a', 'b', 'c'}) lines.emplace_back(100000, c);
  std::thread thread([&] {
    for (const std::string& line : lines) writer.WriteLine(line);
  });
  EXPECT_EQ(ReadBytes(pipe.read_fd(), filled), std::string(filled, 'f'));
  for (const std::string& line : lines) {
    std::optional<std::string> got = pipe.NextLine();
    ASSERT_TRUE(got.has_value()) << "a line was lost";
    EXPECT_TRUE(*got == line) << "a line of " << got->size() << " bytes instead of " << line.size();
  }
  thread.join();
}

// Finish lets the line being written end whole and drops every later line.
TEST(LineWriterTest, FinishWaitsForTheLineBeingWrittenThenDropsTheRest) {
  TestPipe pipe;
  LineWriter writer(pipe.write_fd());
  const std::string big(1 << 20, 'x');  // far more than the pipe holds
  std::thread turn([&] { writer.WriteLine(big); });
  // Once the line has begun to arrive, its writer holds the lock until the
  // last byte is taken.
  ASSERT_EQ(ReadBytes(pipe.read_fd(), 1), "x");
  bool finished = false;
  std::thread exiting([&] { finished = writer.Finish(std::chrono::seconds(60)); });
  EXPECT_TRUE(ReadBytes(pipe.read_fd(), big.size()) == big.substr(1) + "\n");
  exiting.join();
  turn.join();
  EXPECT_TRUE(finished);

  writer.WriteLine("late");
  ASSERT_EQ(::fcntl(pipe.read_fd(), F_SETFL, O_NONBLOCK), 0);
  char byte;
  EXPECT_EQ(::read(pipe.read_fd(), &byte, 1), -1) << "a line after Finish was written";
  EXPECT_EQ(errno, EAGAIN);
}

// A reader that stopped reading does not hold Finish for longer than the
// stall it allows.
TEST(LineWriterTest, FinishGivesUpOnAReaderThatTakesNothing) {
  TestPipe pipe;
  LineWriter writer(pipe.write_fd());
  const std::string big(1 << 20, 'x');
  std::thread turn([&] { writer.WriteLine(big); });
  ASSERT_EQ(ReadBytes(pipe.read_fd(), 1), "x");
  EXPECT_FALSE(writer.Finish(std::chrono::milliseconds(100)));
  EXPECT_TRUE(ReadBytes(pipe.read_fd(), big.size()) == big.substr(1) + "\n");  // lets the turn end
  turn.join();
}

// A host that stopped reading in the middle of a line holds that line's
// writer, but no other line longer than the stall: it is dropped, so that
// its writer (the reading thread with an answer) goes on. Once the host
// reads again, later lines are written as before.
TEST(LineWriterTest, ALineBehindAStalledLineIsDropped) {
  TestPipe pipe;
  LineWriter writer(pipe.write_fd(), std::chrono::milliseconds(100));
  const std::string big(1 << 20, 'x');
  std::thread turn([&] { writer.WriteLine(big); });
  ASSERT_EQ(ReadBytes(pipe.read_fd(), 1), "x");
  // Returns only once it has given up: the big line takes no byte meanwhile.
  writer.WriteLine("answer");
  EXPECT_TRUE(ReadBytes(pipe.read_fd(), big.size()) == big.substr(1) + "\n");
  turn.join();
  writer.WriteLine("next");
  EXPECT_EQ(pipe.NextLine(), "next") << "the dropped line came, or the next did not";
}

}  // namespace
}  // namespace kelvar_server
