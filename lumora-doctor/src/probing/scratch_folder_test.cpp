#include "lumora-doctor/src/probing/scratch_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

TEST_F(ScratchFolderTest, ItsNameNamesThisDoctorAndItGoesWithItsOwner) {
  std::string made;
  {
    ScratchFolder scratch;
    auto work = scratch.Make("work");
    ASSERT_TRUE(work.ok()) << work.error().text();
    made = std::filesystem::path(*work).parent_path().string();
    EXPECT_EQ(
        std::filesystem::path(made).filename().string().rfind("lumora-doctor-" + std::to_string(getpid()) + "-", 0), 0u)
        << made;
    RemoveStaleScratchFolders();  // this doctor's own folder stays
    EXPECT_TRUE(Exists(*work));
  }
  EXPECT_FALSE(Exists(made));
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
