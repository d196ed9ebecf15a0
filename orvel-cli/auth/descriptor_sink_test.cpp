#include "orvel-cli/auth/descriptor_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "orvel-cli/auth/masked_output.h"
#include "platform/process/pipe.h"
#include "platform/process/unique_fd.h"

namespace orvel::auth {
namespace {

// Writes `text` through a masking buffer into `sink`, as standard output does;
// true when the stream stayed good.
bool WriteThrough(DescriptorSink& sink, const std::string& text) {
  OutputSecrets secrets;
  MaskedStreamBuf masked(&sink, secrets, {.chunk = 1 << 10});
  std::ostream out(&masked);
  out << text;
  out.flush();
  return out.good();
}

TEST(DescriptorSinkTest, AReaderThatClosedThePipeIsToldApartFromOtherFailures) {
  const std::string big(256 << 10, 'x');  // more than a pipe holds

  // Ordinary use: everything arrives, nothing failed.
  auto open = platform::process::MakePipe();
  ASSERT_TRUE(open.ok());
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(open->read.get(), buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  });
  {
    DescriptorSink sink(open->write.get());
    EXPECT_TRUE(WriteThrough(sink, big));
    EXPECT_FALSE(sink.Failed());
    open->write.reset();
  }
  reader.join();
  EXPECT_EQ(received.size(), big.size());

  // The reader has gone: the stream fails, once told, and no signal ends us.
  auto closed = platform::process::MakePipe();
  ASSERT_TRUE(closed.ok());
  closed->read.reset();
  int told = 0;
  DescriptorSink gone(closed->write.get(), [&] { ++told; });
  EXPECT_FALSE(WriteThrough(gone, big));
  EXPECT_FALSE(WriteThrough(gone, "more\n"));
  EXPECT_TRUE(gone.Failed());
  EXPECT_TRUE(gone.ReaderGone());
  EXPECT_EQ(told, 1);

  // A full disk is a failure, not a reader that left.
  platform::process::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full) << "no /dev/full";
  DescriptorSink no_space(full.get(), [&] { ++told; });
  EXPECT_FALSE(WriteThrough(no_space, "answer\n"));
  EXPECT_TRUE(no_space.Failed());
  EXPECT_FALSE(no_space.ReaderGone());
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace orvel::auth
