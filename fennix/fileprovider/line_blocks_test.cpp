#include "fennix/fileprovider/line_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace fennix::fileprovider {
namespace {

// Line numbers go past what an int holds: a file of billions of lines is
// played here by a block callback that counts each run as 2^31 lines, the
// way a sparse count stands for the lines a real file would have held.
TEST(LineBlocksTest, LineNumbersPassTwoToTheThirtyOne) {
  constexpr uint64_t kRunLines = uint64_t{1} << 31;
  const std::vector<std::string> reads = {"a\nb", "\nc\n", "tail\r"};
  size_t next = 0;
  std::vector<std::pair<std::string, uint64_t>> blocks;
  std::pair<std::string, uint64_t> last;
  ScanLineBlocks(
      [&](char* into, size_t size) -> ssize_t {
        if (next == reads.size()) return 0;
        const std::string& chunk = reads[next++];
        EXPECT_LE(chunk.size(), size);
        std::memcpy(into, chunk.data(), chunk.size());
        return static_cast<ssize_t>(chunk.size());
      },
      [&](std::string_view block, uint64_t lines_before) {
        blocks.emplace_back(std::string(block), lines_before);
        return kRunLines;
      },
      [&](std::string_view line, uint64_t number) {
        last = {std::string(line), number};
      });
  EXPECT_EQ(blocks, (std::vector<std::pair<std::string, uint64_t>>{{"a\n", 0}, {"b\nc\n", kRunLines}}));
  EXPECT_EQ(last, (std::pair<std::string, uint64_t>{"tail", 2 * kRunLines + 1}));
  EXPECT_EQ(CountFeeds("x\n\ny"), 2u);
}

}  // namespace
}  // namespace fennix::fileprovider
