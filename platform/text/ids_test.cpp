/*
 * Tests the id makers through their output: the sortable id's length, alphabet and leading time,
 * uniqueness across threads, the UUID's dashes, version and variant, and RandomBytes lengths.
 */
#include "platform/text/ids.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/base32hex.h"

namespace platform::text {
namespace {

std::string TimePrefix(std::time_t t) {
  const auto s = static_cast<uint32_t>(t);
  const char raw[4] = {static_cast<char>(s >> 24), static_cast<char>(s >> 16), static_cast<char>(s >> 8),
                       static_cast<char>(s)};
  // The first 6 characters hold 30 of the 32 time bits and nothing else.
  return EncodeBase32Hex(std::string(raw, 4)).substr(0, 6);
}

// Base32hex gives 5 bits per character, so characters 7 to 13 hold bits 35 to 69, all inside the
// machine and process bytes 4 to 8.
TEST(SortableIdTest, HasTwentyBase32HexCharactersLedByTheTime) {
  const std::time_t before = std::time(nullptr);
  const std::string id = MakeSortableId();
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(id.size(), 20u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuv"), std::string::npos) << id;
  const std::string prefix = id.substr(0, 6);
  // The second may tick between the two time calls, so either prefix passes.
  EXPECT_TRUE(prefix == TimePrefix(before) || prefix == TimePrefix(after)) << id;
  // Machine id and process id are the same for every id of this process.
  EXPECT_EQ(MakeSortableId().substr(7, 7), id.substr(7, 7));
}

// Ids made in one process within one second can differ only in their counter bytes, drawn by the
// shared counter's fetch_add.
TEST(SortableIdTest, UniqueAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kPerThread; ++i) made[t].push_back(MakeSortableId());
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& ids : made) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(UuidTest, IsVersionFourWithRfcVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string u = MakeUuidV4();
    ASSERT_EQ(u.size(), 36u);
    for (size_t p : {8u, 13u, 18u, 23u}) EXPECT_EQ(u[p], '-') << u;
    std::string hex = u;
    std::erase(hex, '-');
    EXPECT_EQ(hex.size(), 32u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << u;
    // Character 14 is the high nibble of byte 6, the version.
    EXPECT_EQ(u[14], '4') << u;
    // Character 19 is the high nibble of byte 8; its top bits 10 give 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(RandomBytesTest, GivesTheRequestedLength) {
  // Zero bytes skip the getrandom loop; two 32-byte draws match with chance 2^-256.
  EXPECT_EQ(RandomBytes(0).size(), 0u);
  EXPECT_EQ(RandomBytes(1000).size(), 1000u);
  EXPECT_NE(RandomBytes(32), RandomBytes(32));
}

}  // namespace
}  // namespace platform::text
