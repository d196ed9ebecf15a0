/*
 * Runs install, uninstall and their helpers against temporary folders. WriteScript makes small
 * shell programs standing in for earlier copies, foreign files and slow files, and each test
 * checks file contents, modes, folder listings and outcome flags.
 */
#include "orvel-cli/path_install/path_install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "platform/fs/files.h"
#include "platform/testing/program.h"

namespace orvel::path_install {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteScript;

// Prints both markers and exits with status 0, which the probe accepts as this tool.
const char* kOurVersion = "echo 'Version: v1'; echo 'GitRev: abc'\n";

TEST(PathInstallTest, ReplacesEarlierCopyRefusesForeignFileAndNeverRunsItWithForce) {
  TempDir src_dir, bin;
  std::string src = WriteScript(src_dir.path(), "new-orvel", "echo new\n");
  ::chmod(src.c_str(), 0700);

  WriteScript(bin.path(), "orvel-cli", kOurVersion);
  auto replaced = Install({.install_dir = bin.path(), .executable = src});
  ASSERT_TRUE(replaced.ok()) << replaced.error().text();
  EXPECT_EQ(bin.ReadFile("orvel-cli"), ReadFile(src));
  struct stat st {};
  ASSERT_EQ(::stat(bin.Join("orvel-cli").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // A single entry shows the pending temporary was renamed into place.
  EXPECT_EQ(platform::fs::EntryNames(bin.path()).size(), 1u);  // no temporary file left behind

  const std::string ran = bin.Join("foreign-ran");
  // The foreign script leaves a file when run, so the test can see whether it was started.
  WriteScript(bin.path(), "orvel-cli", "touch '" + ran + "'\necho hello\n");
  auto refused = Install({.install_dir = bin.path(), .executable = src});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            bin.Join("orvel-cli") + " exists and is not a orvel-cli binary; pass --force to overwrite");
  // Deleting that file proves the probe ran it and clears it, so the check after the forced
  // install shows that force never started the target.
  ASSERT_EQ(::unlink(ran.c_str()), 0);  // the probe ran it
  ASSERT_TRUE(Install({.install_dir = bin.path(), .executable = src, .force = true}).ok());
  EXPECT_NE(::access(ran.c_str(), F_OK), 0);
  EXPECT_EQ(bin.ReadFile("orvel-cli"), ReadFile(src));

  // Installing the target onto itself takes the same-inode path: nothing is copied, yet the
  // outcome still says installed.
  auto same = Install({.install_dir = bin.path(), .executable = bin.Join("orvel-cli")});
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same->installed);
  // A folder given as the source is refused.
  EXPECT_FALSE(Install({.install_dir = bin.path(), .executable = src_dir.path()}).ok());
}

// Copies that older builds' killed runs left go once an hour old; a younger
// one may be another run's at work, and other names or kinds are not ours.
TEST(PathInstallTest, RemovesOnlyStaleLegacyTemporaries) {
  TempDir src_dir, bin;
  const std::string src = WriteScript(src_dir.path(), "new-orvel", "echo new\n");
  auto age = [&](const std::string& name) {
    // Two hours back is past the 3600 s limit. Both times are set, and AT_SYMLINK_NOFOLLOW ages
    // the link itself rather than the file it points to.
    const timespec hours_ago{.tv_sec = ::time(nullptr) - 7200, .tv_nsec = 0};
    const timespec times[2] = {hours_ago, hours_ago};
    ASSERT_EQ(::utimensat(AT_FDCWD, bin.Join(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  };
  // Only the first name has the dot, the prefix and a six-character letter-and-digit suffix. The
  // shorter suffix, the hyphen and the missing dot keep the other three.
  for (const char* name : {".orvel-cli-a1B2c3", ".orvel-cli-a1B2c", ".orvel-cli-a1B2-3", "orvel-cli-a1B2c3"}) {
    bin.WriteFile(name, "old");
    age(name);
  }
  bin.WriteFile(".orvel-cli-young1", "old");
  // Old enough, but a link rather than a regular file, so it is kept.
  ASSERT_EQ(::symlink(src.c_str(), bin.Join(".orvel-cli-link01").c_str()), 0);
  age(".orvel-cli-link01");

  ASSERT_TRUE(Install({.install_dir = bin.path(), .executable = src}).ok());
  const std::vector<std::string> names = platform::fs::EntryNames(bin.path());
  // Only ".orvel-cli-a1B2c3" is expected to be gone.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"orvel-cli", ".orvel-cli-a1B2c", ".orvel-cli-a1B2-3", "orvel-cli-a1B2c3",
                                   ".orvel-cli-young1", ".orvel-cli-link01"}));
}

TEST(PathInstallTest, ProbeRunsWithoutInputAndWithAMinimalEnvironment) {
  TempDir dir;
  EXPECT_EQ(ProbeOrvelCLI(WriteScript(dir.path(), "ours", kOurVersion)), Probe::kOrvelCLI);
  // cat blocks until its input ends, so a kOrvelCLI result within the default limit shows the
  // child is given no input.
  EXPECT_EQ(ProbeOrvelCLI(WriteScript(dir.path(), "reads", std::string("cat >/dev/null\n") + kOurVersion)),
            Probe::kOrvelCLI);
  ::setenv("ORVEL_PROBE_SECRET", "s3cret", 1);
  // Our own environment (which may hold tokens) is not handed to the probe.
  EXPECT_EQ(ProbeOrvelCLI(WriteScript(dir.path(), "env",
                                      std::string("[ -z \"$ORVEL_PROBE_SECRET\" ] || exit 3\n") + kOurVersion)),
            Probe::kOrvelCLI);
  ::unsetenv("ORVEL_PROBE_SECRET");
  // One marker alone is not enough.
  EXPECT_EQ(ProbeOrvelCLI(WriteScript(dir.path(), "half", "echo 'Version: v1'\n")), Probe::kOther);
  // Both markers are printed, but the exit status fails.
  EXPECT_EQ(ProbeOrvelCLI(WriteScript(dir.path(), "fails", std::string(kOurVersion) + "exit 1\n")), Probe::kOther);
  // A path that does not exist fails to start.
  EXPECT_EQ(ProbeOrvelCLI(dir.Join("missing")), Probe::kOther);
}

// A copy that never answers stands for one too slow on a busy machine: it
// is neither removed nor called foreign, and both commands say it timed out.
TEST(PathInstallTest, ATargetThatDoesNotAnswerInTimeIsKeptAndSaidToHaveTimedOut) {
  TempDir src_dir, bin, home;
  const std::string src = WriteScript(src_dir.path(), "new-orvel", "echo new\n");
  // Sleeps far past the 100 ms limit used below.
  const std::string slow = "exec sleep 600\n";
  WriteScript(bin.path(), "orvel-cli", slow);
  const auto limit = std::chrono::milliseconds(100);

  auto install = Install({.install_dir = bin.path(), .executable = src, .probe_timeout = limit});
  ASSERT_FALSE(install.ok());
  EXPECT_EQ(install.error().text(),
            bin.Join("orvel-cli") + " exists and did not answer `version` within 100 ms; pass --force to overwrite");
  auto uninstall = Uninstall({.install_dir = bin.path(), .home = home.path(), .probe_timeout = limit});
  ASSERT_TRUE(uninstall.ok()) << uninstall.error().text();
  EXPECT_TRUE(uninstall->skipped && uninstall->timed_out && !uninstall->removed);
  // The content is untouched; WriteScript adds the "#!/bin/sh" line.
  EXPECT_EQ(bin.ReadFile("orvel-cli"), "#!/bin/sh\n" + slow);
}

TEST(PathInstallTest, DirOnPath) {
  TempDir real;
  const std::string link = real.Join("link");
  // The link lives inside the folder and points back at it, giving a second spelling of the same
  // folder for the inode match.
  ASSERT_EQ(::symlink(real.path().c_str(), link.c_str()), 0);
  // The cases cover a middle entry, a trailing slash removed by cleaning, the link, an empty entry
  // between colons, an empty PATH, relative entries, and a name that only shares the folder's
  // prefix.
  const struct {
    std::string path_env;
    bool on;
  } cases[] = {
      {"/usr/bin:" + real.path() + ":/bin", true},
      {real.path() + "/", true},
      {"/usr/bin:" + link, true},  // the same folder through a link
      {"/usr/bin::/bin", false},
      {"", false},
      {"relative/dir:.", false},
      {real.path() + "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DirOnPath(real.path(), c.path_env), c.on) << c.path_env;
}

TEST(PathInstallTest, ManualPathLine) {
  // Home is "/h" throughout. A trailing slash still maps to $HOME/.local/bin, fish gets
  // fish_add_path, and a folder holding a double quote, dollar, backquote and backslash has each
  // one escaped.
  struct Case {
    std::string dir, shell, want;
  } cases[] = {
      {"/h/.local/bin", "/bin/zsh", "export PATH=\"$HOME/.local/bin:$PATH\""},
      {"/h/.local/bin/", "/usr/bin/fish", "fish_add_path \"$HOME/.local/bin\""},
      {"/opt/a\"b$c`d\\e", "/bin/bash", "export PATH=\"/opt/a\\\"b\\$c\\`d\\\\e:$PATH\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ManualPathLine(c.dir, "/h", c.shell), c.want) << c.dir;
}

TEST(PathUninstallTest, RemovesBlocksButNeverUnterminatedOnesAndFollowsLinks) {
  TempDir home, bin, elsewhere;
  // The start marker ends in CRLF and the last line has no newline, so removal must keep every
  // other byte exactly.
  const std::string zsh_before = "a\n# >>> orvel-cli PATH >>>\r\nexport PATH=x\n# <<< orvel-cli PATH <<<\nb\r\nc";
  std::string real_zshrc = elsewhere.WriteFile("zshrc", zsh_before);
  ASSERT_EQ(::chmod(real_zshrc.c_str(), 0640), 0);
  // .zshrc is a link to a 0640 file elsewhere; the checks below confirm the link stays a link and
  // the real file keeps its mode.
  ASSERT_EQ(::symlink(real_zshrc.c_str(), home.Join(".zshrc").c_str()), 0);
  // Without an end marker the file must stay as it is and be reported as unterminated.
  const std::string bash_before = "keep\n# >>> orvel-cli PATH >>>\nmine\n";
  home.WriteFile(".bashrc", bash_before);
  // A file with no block is neither changed nor reported as unterminated.
  home.WriteFile(".config/fish/config.fish", "set x 1\n");

  auto done = Uninstall({.install_dir = bin.path(), .home = home.path()});
  ASSERT_TRUE(done.ok()) << done.error().text();
  // The bin folder is empty, so there is no target to remove or skip.
  EXPECT_FALSE(done->removed || done->skipped);
  EXPECT_EQ(done->changed_files, std::vector<std::string>{home.Join(".zshrc")});
  EXPECT_EQ(done->unterminated_files, std::vector<std::string>{home.Join(".bashrc")});
  EXPECT_EQ(ReadFile(real_zshrc), "a\nb\r\nc");
  struct stat st {};
  ASSERT_EQ(::lstat(home.Join(".zshrc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(real_zshrc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(home.ReadFile(".bashrc"), bash_before);

  // A target printing neither marker is skipped unless force is given, and force then deletes it
  // without a probe.
  WriteScript(bin.path(), "orvel-cli", "echo other\n");
  auto skipped = Uninstall({.install_dir = bin.path(), .home = home.path()});
  ASSERT_TRUE(skipped.ok());
  EXPECT_TRUE(skipped->skipped);
  EXPECT_EQ(::access(bin.Join("orvel-cli").c_str(), F_OK), 0);
  auto forced = Uninstall({.install_dir = bin.path(), .home = home.path(), .force = true});
  ASSERT_TRUE(forced.ok());
  EXPECT_TRUE(forced->removed);
  EXPECT_NE(::access(bin.Join("orvel-cli").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace orvel::path_install
