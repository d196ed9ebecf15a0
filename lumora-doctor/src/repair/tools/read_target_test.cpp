#include "lumora-doctor/src/repair/tools/read_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs/files.h"
#include "platform/testing/program.h"

namespace lumora_doctor::repair::tools {
namespace {

using platform::testing::TempDir;

// Every way a path can lead into a process's folder under /proc is found,
// since the kernel resolves it; the machine's own files there are not.
TEST(ReadTargetTest, FilesOfARunningProcessAreFoundHoweverThePathLeadsThere) {
  TempDir dir;
  const std::string file = dir.WriteFile("notes.txt", "plain");
  ASSERT_EQ(symlink("/proc/self/environ", dir.Join("env-link").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self", dir.Join("self-link").c_str()), 0);
  const int proc_fd = open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(proc_fd, 0);
  const int file_fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file_fd, 0);
  std::string up;
  for (int i = 0; i < 40; ++i) up += "../";
  struct Case {
    std::string path;
    bool process;
  } cases[] = {
      {"/proc/self/environ", true},
      {"/proc/./self/environ", true},
      {"/proc/self/../self/environ", true},
      {"//proc//self//environ", true},
      {"/proc/" + std::to_string(getpid()) + "/cmdline", true},
      {"/proc/thread-self/status", true},
      {"/proc/net/dev", true},  // /proc/net leads to the process's own network view
      {dir.Join("env-link"), true},
      {dir.Join("self-link") + "/environ", true},
      {"/dev/fd/" + std::to_string(proc_fd), true},
      {up + "proc/self/environ", true},
      {"/proc/meminfo", false},
      {"/proc/version", false},
      {"/proc/sys/kernel/osrelease", false},
      {file, false},
      {"/proc/self/fd/" + std::to_string(file_fd), false},  // the ordinary file it is
  };
  for (const Case& c : cases) {
    auto target = ReadTarget::Open(c.path);
    ASSERT_TRUE(target.ok()) << c.path << ": " << target.error().text();
    EXPECT_EQ(target->describes_process(), c.process) << c.path << " -> " << target->resolved();
  }
  close(proc_fd);
  close(file_fd);
  EXPECT_EQ(ReadTarget::Open(dir.Join("missing")).error().text(), "no such file or directory");
}

// The file checked is the file read, even when the path is pointed elsewhere
// between the two.
TEST(ReadTargetTest, TheReadGoesToTheFileThatWasChecked) {
  TempDir dir;
  dir.WriteFile("notes.txt", "plain");
  const std::string link = dir.Join("link");
  ASSERT_EQ(symlink(dir.Join("notes.txt").c_str(), link.c_str()), 0);
  auto target = ReadTarget::Open(link);
  ASSERT_TRUE(target.ok());
  EXPECT_FALSE(target->describes_process());
  EXPECT_EQ(target->resolved(), dir.Join("notes.txt"));
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/environ", link.c_str()), 0);
  auto head = platform::fs::ReadFileHead(target->read_path(), 100);
  ASSERT_TRUE(head.ok()) << head.error().text();
  EXPECT_EQ(head->data, "plain");
}

TEST(ReadTargetTest, ProcessPaths) {
  struct Case {
    const char* resolved;
    bool process;
  } cases[] = {
      {"/proc/1/environ", true}, {"/proc/self", true},       {"/proc/thread-self/x", true},
      {"/proc", false},          {"/proc/sys/x", false},     {"/proc/1a/x", false},
      {"/proc/", false},         {"/mnt/p/1/environ", true},  // a procfs mounted elsewhere
  };
  for (const Case& c : cases) EXPECT_EQ(IsProcessPath(c.resolved), c.process) << c.resolved;
}

}  // namespace
}  // namespace lumora_doctor::repair::tools
