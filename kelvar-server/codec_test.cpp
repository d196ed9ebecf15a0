#include "kelvar-server/codec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kelvar-server/testing/test_pipe.h"
#include "platform/cancel/context.h"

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

// Lines from many threads arrive whole, each exactly once.
TEST(LineWriterTest, ConcurrentLinesNeverInterleave) {
  TestPipe pipe;
  LineWriter writer(pipe.write_fd());
  constexpr int kThreads = 4;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&writer, t] {
      const std::string line(20000, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) {
        if (t % 2 == 0) {
          writer.WriteLine(line);
        } else {
          writer.WriteLines(line + "\n");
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

// Whether the pipe holds nothing to read now.
bool PipeIsEmpty(TestPipe& pipe) {
  int unread = -1;
  return ::ioctl(pipe.read_fd(), FIONREAD, &unread) == 0 && unread == 0;
}

// A reader that pauses in the middle of a line far larger than the pipe
// loses nothing, however long it pauses: every line queued meanwhile (an
// answer of the reading thread, the lines of other turns) is queued at once,
// without waiting, and comes after it, whole and in order, once the reader
// reads on. A line in pieces (an answer written from the buffers it took
// over) goes out as one line like any other.
TEST(LineWriterTest, LinesQueuedWhileTheReaderPausesWaitForIt) {
  TestPipe pipe;
  LineWriter writer(pipe.write_fd());
  const std::string big(1 << 20, 'x');
  OutLine pieces;
  pieces.Append("<").Adopt(TextWindow{"[" + big + "]", 1, big.size()}).Append(">");
  writer.WriteLine(std::move(pieces));
  // The big line has begun: its writer waits for us, and we pause.
  ASSERT_EQ(ReadBytes(pipe.read_fd(), 1), "<");
  std::vector<std::string> queued;
  for (int i = 0; i < 100; ++i) {
    queued.push_back("line " + std::to_string(i));
    writer.WriteLine(queued.back());  // returns although the reader takes nothing
  }
  writer.WriteLines("two\nlines\n");
  writer.WriteLine(std::move(OutLine("{").Adopt(big).Append("}")));

  EXPECT_TRUE(ReadBytes(pipe.read_fd(), big.size() + 2) == big + ">\n");
  for (const std::string& line : queued) EXPECT_EQ(pipe.NextLine(), line);
  EXPECT_EQ(pipe.NextLine(), "two");
  EXPECT_EQ(pipe.NextLine(), "lines");
  EXPECT_TRUE(pipe.NextLine() == "{" + big + "}");
}

// A line claimed while no line is written goes out when its holder writes
// it, before every line queued after the claim, whichever thread queued
// them; a line claimed while a batch is held is queued behind it.
TEST(LineWriterTest, ClaimedLinesKeepTheirPlace) {
  TestPipe pipe;
  LineWriter writer(pipe.write_fd());
  LineWriter::Batch first = writer.Claim("first\n");
  writer.WriteLine("queued while the first is held");
  LineWriter::Batch second = writer.Claim("second\nthird\n");
  second.Write();  // nothing of its own to write: queued behind the first
  first.Write();
  for (const char* line : {"first", "queued while the first is held", "second", "third"}) {
    EXPECT_EQ(pipe.NextLine(), line);
  }
  { LineWriter::Batch unwritten = writer.Claim("written when the batch ends\n"); }
  EXPECT_EQ(pipe.NextLine(), "written when the batch ends");
}

// AwaitRoom holds a turn while the lines waiting for the reader fill the
// room, for as long as the reader pauses, and lets it go once the reader has
// taken them; it stops waiting, with false, when the turn's context ends or
// the writer finishes, while the reader still takes nothing.
TEST(LineWriterTest, AwaitRoomWaitsForTheReaderUntilTheTurnEnds) {
  TestPipe pipe;
  LineWriter writer(pipe.write_fd(), /*room=*/1);
  EXPECT_TRUE(writer.AwaitRoom(platform::cancel::Background())) << "an empty writer has room";

  const std::string big(1 << 20, 'x');
  writer.WriteLine(big);
  std::atomic<size_t> read{0};
  std::atomic<size_t> read_when_let_go{0};
  bool room = false;
  std::thread turn([&] {
    room = writer.AwaitRoom(platform::cancel::Background());
    read_when_let_go = read.load();
  });
  std::string got;
  while (got.size() < big.size() + 1) {
    std::string more = ReadBytes(pipe.read_fd(), std::min<size_t>(4096, big.size() + 1 - got.size()));
    ASSERT_FALSE(more.empty());
    got += more;
    read = got.size();
  }
  turn.join();
  EXPECT_TRUE(room);
  // Let go only once the line was written, that is once the reader had taken
  // all of it but what the pipe holds.
  EXPECT_GT(read_when_let_go.load(), big.size() / 2);
  EXPECT_TRUE(got == big + "\n");

  // The reader pauses again; the waits end without it.
  writer.WriteLine(big);
  auto [ctx, cancel] = platform::cancel::WithCancel(platform::cancel::Background());
  std::thread interrupted([&, ctx = ctx] { EXPECT_FALSE(writer.AwaitRoom(ctx)); });
  cancel();
  interrupted.join();
  EXPECT_FALSE(writer.AwaitRoom(ctx)) << "an ended context waits no more";
  bool finished = false;
  std::thread exiting([&] { finished = writer.Finish(std::chrono::seconds(60)); });
  // Finish has begun once a wait for room ends without the reader.
  while (writer.AwaitRoom(platform::cancel::Background())) {
  }
  EXPECT_TRUE(ReadBytes(pipe.read_fd(), big.size() + 1) == big + "\n");
  exiting.join();
  EXPECT_TRUE(finished);
}

// Finish writes every line queued before it, whole, and drops every later
// line, so that exiting never leaves the reader half a line.
TEST(LineWriterTest, FinishWritesWhatIsQueuedThenDropsTheRest) {
  TestPipe pipe;
  LineWriter writer(pipe.write_fd());
  const std::string big(1 << 20, 'x');  // far more than the pipe holds
  writer.WriteLine(big);
  writer.WriteLine("answer");
  ASSERT_EQ(ReadBytes(pipe.read_fd(), 1), "x");
  bool finished = false;
  std::thread exiting([&] { finished = writer.Finish(std::chrono::seconds(60)); });
  EXPECT_TRUE(ReadBytes(pipe.read_fd(), big.size()) == big.substr(1) + "\n");
  EXPECT_EQ(pipe.NextLine(), "answer");
  exiting.join();
  EXPECT_TRUE(finished);

  writer.WriteLine("late");
  EXPECT_TRUE(writer.Finish(std::chrono::seconds(60)));
  EXPECT_TRUE(PipeIsEmpty(pipe)) << "a line after Finish was written";
}

// A reader that stopped reading does not hold Finish for longer than the
// stall it allows; the line being written may still end whole, the lines
// not begun are dropped.
TEST(LineWriterTest, FinishGivesUpOnAReaderThatTakesNothing) {
  TestPipe pipe;
  LineWriter writer(pipe.write_fd());
  const std::string big(1 << 20, 'x');
  writer.WriteLine(big);
  ASSERT_EQ(ReadBytes(pipe.read_fd(), 1), "x");
  writer.WriteLine("not begun");
  EXPECT_FALSE(writer.Finish(std::chrono::milliseconds(100)));
  EXPECT_FALSE(writer.Finish(std::chrono::seconds(60))) << "a second Finish gives up at once";
  EXPECT_TRUE(ReadBytes(pipe.read_fd(), big.size()) == big.substr(1) + "\n");  // lets the write end
  pipe.CloseWrite();
  EXPECT_EQ(pipe.NextLine(), std::nullopt) << "a line not begun was written";
}

}  // namespace
}  // namespace kelvar_server
