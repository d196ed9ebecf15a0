#include "platform/fs/pending_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/files.h"
#include "platform/fs/path.h"

namespace platform::fs {
namespace {

class PendingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/pending_file_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::set<std::string> Entries() const {
    const std::vector<std::string> names = EntryNames(dir_);
    return {names.begin(), names.end()};
  }

  std::string dir_;
};

TEST_F(PendingFileTest, AppearsWholeOnCommitAndNotAtAllWithout) {
  const std::string path = Join({dir_, "out.csv"});
  {
    auto abandoned = PendingFile::Create(path);
    ASSERT_TRUE(abandoned.ok()) << abandoned.error().text();
    ASSERT_TRUE(abandoned->Write("half").ok());
    EXPECT_EQ(Entries().size(), 1u);  // only its temporary
  }
  EXPECT_TRUE(Entries().empty());

  auto file = PendingFile::Create(path);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->Write("a,b\n").ok());
  ASSERT_TRUE(file->Write("1,2\n").ok());
  EXPECT_FALSE(ReadFile(path).ok());
  ASSERT_TRUE(file->Commit(0640, /*sync=*/false).ok());
  EXPECT_EQ(ReadFile(path).value_or(""), "a,b\n1,2\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), std::set<std::string>{"out.csv"});
  EXPECT_FALSE(file->Commit(0640, false).ok());
}

// Every writer removes the temporaries nobody holds, at once and whatever
// their age. Writers of one file racing each other must still never remove
// one another's: not in the instant between making a temporary and locking
// it, nor between its close and its rename. A lost temporary shows as a
// failed rename.
TEST_F(PendingFileTest, WritersRacingOnOneFileNeverTakeEachOthersTemporary) {
  const std::string path = Join({dir_, "config.json"});
  constexpr int kWriters = 4;
  constexpr int kWrites = 150;
  std::vector<std::string> failures[kWriters];
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) {
        const Status st = AtomicReplace(path, "writer " + std::to_string(w), 0600);
        if (!st.ok()) failures[w].push_back(st.error().text());
      }
    });
  }
  for (std::thread& t : writers) t.join();
  for (int w = 0; w < kWriters; ++w) EXPECT_TRUE(failures[w].empty()) << failures[w].front();
  EXPECT_EQ(Entries(), std::set<std::string>{"config.json"});
  EXPECT_EQ(ReadFile(path).value_or("").rfind("writer ", 0), 0u);
}

}  // namespace
}  // namespace platform::fs
