#include "lumora-doctor/src/probing/scratch_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/program.h"

namespace lumora_doctor::probing {
namespace {

using platform::testing::TempDir;

// A pid no process can have: above the kernel's largest.
pid_t NeverAPid() {
  long max = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> max;
  return static_cast<pid_t>(max + 1);
}

class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TMPDIR", tmp_.path().c_str(), 1); }
  void TearDown() override { unsetenv("TMPDIR"); }

  std::string Folder(const std::string& name) const {
    std::string path = tmp_.Join(name);
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    tmp_.WriteFile(name + "/left", "x");
    return path;
  }
  bool Exists(const std::string& path) const { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

  TempDir tmp_;
};

TEST_F(ScratchFolderTest, ItsNameNamesThisDoctorOnlyItsUserMayEnterAndItGoesWithItsOwner) {
  ScratchFolders folders;
  std::string made;
  {
    ScratchFolder scratch(folders);
    auto work = scratch.Make("work");
    ASSERT_TRUE(work.ok()) << work.error().text();
    made = std::filesystem::path(*work).parent_path().string();
    EXPECT_EQ(
        std::filesystem::path(made).filename().string().rfind("lumora-doctor-" + std::to_string(getpid()) + "-", 0), 0u)
        << made;
    EXPECT_EQ(platform::testing::ModeOf(made) & 07777, 0700u);
    EXPECT_EQ(platform::testing::ModeOf(*work) & 07777, 0700u);
    RemoveStaleScratchFolders();  // this doctor's own folder stays
    EXPECT_TRUE(Exists(*work));
  }
  EXPECT_FALSE(Exists(made));
}

// A doctor that ends by a signal removes its folders that are still there,
// what a program wrote into them included, makes no more, and touches
// nothing else; their owners, still on their way out, find them gone.
TEST_F(ScratchFolderTest, RemoveAllTakesEveryFolderStillThereAndMakesNoMore) {
  const std::string other = Folder("lumora-doctor-" + std::to_string(getpid()) + "-zzzzzz");
  ScratchFolders folders;
  ScratchFolder first(folders);
  ScratchFolder second(folders);
  auto home = first.Make("codex-home");
  auto work = second.Make("work");
  ASSERT_TRUE(home.ok() && work.ok());
  tmp_.WriteFile(std::filesystem::path(*home).lexically_relative(tmp_.path()).string() + "/shell_snapshots/1.sh",
                 "export LUMORA_API_KEY=secret\n");

  folders.RemoveAll();

  EXPECT_FALSE(Exists(std::filesystem::path(*home).parent_path().string()));
  EXPECT_FALSE(Exists(std::filesystem::path(*work).parent_path().string()));
  EXPECT_TRUE(Exists(other + "/left"));
  auto late = first.Make("late");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text(),
            "mkdir " + std::filesystem::path(*home).parent_path().string() + "/late: the doctor is ending");
  ScratchFolder after(folders);
  auto refused = after.Make("work");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "make a temporary folder in " + tmp_.path() + ": the doctor is ending");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(tmp_.path())) left.push_back(entry.path().string());
  EXPECT_EQ(left, std::vector<std::string>{other});
}

// Only the folders of a doctor that is gone are removed; a running doctor's,
// names of another shape, files and links stay.
TEST_F(ScratchFolderTest, StaleFoldersOfGoneDoctorsAreRemovedAndNothingElse) {
  const std::string dead = std::to_string(NeverAPid());
  const std::string stale = Folder("lumora-doctor-" + dead + "-a1B2c3");
  const std::string running = Folder("lumora-doctor-1-a1B2c3");  // init: it runs, though not ours to signal
  const std::string parent = Folder("lumora-doctor-" + std::to_string(getppid()) + "-zzzzzz");
  const std::string old_shape = Folder("lumora-doctor-a1B2c3");
  const std::string long_tail = Folder("lumora-doctor-" + dead + "-a1B2c3d");
  const std::string other = Folder("other-" + dead + "-a1B2c3");
  tmp_.WriteFile("lumora-doctor-" + dead + "-file00", "a file");
  const std::string target = Folder("target");
  const std::string link = tmp_.Join("lumora-doctor-" + dead + "-link00");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  RemoveStaleScratchFolders();

  EXPECT_FALSE(Exists(stale));
  for (const std::string& kept : {running, parent, old_shape, long_tail, other, target, link,
                                  tmp_.Join("lumora-doctor-" + dead + "-file00"), target + "/left"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
}

}  // namespace
}  // namespace lumora_doctor::probing
