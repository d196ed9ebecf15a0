#include "platform/fs/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/path.h"

namespace platform::fs {
namespace {

// A fresh directory per test, removed with everything in it afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/files_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(std::string_view name) const { return Join({dir_, name}); }

  std::set<std::string> Entries(const std::string& dir) const {
    const std::vector<std::string> names = EntryNames(dir);
    return {names.begin(), names.end()};
  }

  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  std::string dir_;
};

TEST_F(FilesTest, ReadFileReturnsContentOrOsError) {
  ASSERT_TRUE(AtomicReplace(Path("a.txt"), std::string("x\0y", 3)).ok());
  EXPECT_EQ(*ReadFile(Path("a.txt")), std::string("x\0y", 3));
  ASSERT_TRUE(AtomicReplace(Path("empty"), "").ok());
  EXPECT_EQ(*ReadFile(Path("empty")), "");

  auto missing = ReadFile(Path("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "open " + Path("missing") + ": no such file or directory");
  EXPECT_TRUE(missing.error().Is(kNotFound));

  auto dir = ReadFile(dir_);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(), "read " + dir_ + ": is a directory");
}

// A link is refused, not read through, whatever it points at; a link among
// the folders above is an ordinary path.
TEST_F(FilesTest, ReadFileNoFollowRefusesALinkAtThePath) {
  ASSERT_TRUE(AtomicReplace(Path("real"), "content").ok());
  EXPECT_EQ(*ReadFileNoFollow(Path("real")), "content");
  ASSERT_EQ(symlink(Path("real").c_str(), Path("link").c_str()), 0);
  auto linked = ReadFileNoFollow(Path("link"));
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().text(), "open " + Path("link") + ": too many levels of symbolic links");
  EXPECT_EQ(*ReadFile(Path("link")), "content");

  ASSERT_EQ(symlink(dir_.c_str(), Path("folder").c_str()), 0);
  EXPECT_EQ(*ReadFileNoFollow(Path("folder/real")), "content");
}

TEST_F(FilesTest, ReadFileGrowsPastStatSize) {
  // Files under /proc report size 0 but have content.
  auto status = ReadFile("/proc/self/status");
  ASSERT_TRUE(status.ok()) << status.error().text();
  EXPECT_NE(status->find("Name:"), std::string::npos);

  const std::string big(300 * 1024 + 7, 'q');
  ASSERT_TRUE(AtomicReplace(Path("big"), big).ok());
  EXPECT_EQ(*ReadFile(Path("big")), big);
}

TEST_F(FilesTest, ReadFileLimitedStopsAtTheLimit) {
  ASSERT_TRUE(AtomicReplace(Path("ten"), "0123456789").ok());
  EXPECT_EQ(*ReadFileLimited(Path("ten"), 10), "0123456789");
  EXPECT_EQ(*ReadFileLimited(Path("ten"), 11), "0123456789");
  auto over = ReadFileLimited(Path("ten"), 9);
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(over.error().Is(kTooLarge));
  EXPECT_EQ(over.error().text(), "read " + Path("ten") + ": file is larger than 9 bytes");
  EXPECT_TRUE(ReadFileLimited(Path("ten"), 0).error().Is(kTooLarge));
  // A file without end is refused once the limit is passed.
  EXPECT_TRUE(ReadFileLimited("/proc/self/status", 4).error().Is(kTooLarge));
}

TEST_F(FilesTest, ReadFileHeadReadsOnlyTheStartAndTellsTheSize) {
  ASSERT_TRUE(AtomicReplace(Path("ten"), "0123456789").ok());
  // A sparse file far larger than anything read here.
  const uint64_t huge = uint64_t{8} << 30;
  { std::ofstream(Path("huge")).put('h'); }
  ASSERT_EQ(truncate(Path("huge").c_str(), static_cast<off_t>(huge)), 0);
  struct Case {
    std::string name;
    size_t max;
    std::string data;
    uint64_t size;
    bool cut;
  } cases[] = {
      {"ten", 10, "0123456789", 10, false},
      {"ten", 11, "0123456789", 10, false},
      {"ten", 4, "0123", 10, true},
      {"ten", 0, "", 10, true},
      {"huge", 3, std::string("h\0\0", 3), huge, true},
  };
  for (const Case& c : cases) {
    auto head = ReadFileHead(Path(c.name), c.max);
    ASSERT_TRUE(head.ok()) << head.error().text();
    EXPECT_EQ(head->data, c.data) << c.name << " " << c.max;
    EXPECT_EQ(head->size, c.size) << c.name << " " << c.max;
    EXPECT_EQ(head->cut, c.cut) << c.name << " " << c.max;
  }
  // A file whose size says 0 but that has content is cut all the same.
  auto status = ReadFileHead("/proc/self/status", 4);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->data, "Name");
  EXPECT_TRUE(status->cut);
  EXPECT_EQ(ReadFileHead(dir_, 4).error().text(), "read " + dir_ + ": is a directory");
}

// The pieces join to the exact content whatever their size, none is larger
// than asked, and the reader's error stops the reading at once.
TEST_F(FilesTest, ReadFileChunksHandsOverTheContentInBoundedPieces) {
  const std::string content = std::string("a\nb\0c", 5) + std::string(10000, 'z') + "\n";
  ASSERT_TRUE(AtomicReplace(Path("f"), content).ok());
  ASSERT_TRUE(AtomicReplace(Path("empty"), "").ok());
  struct Case {
    std::string name;
    size_t chunk;
    std::string want;
  } cases[] = {{"f", 1, content},       {"f", 0, content},   {"f", 4096, content},
               {"f", 1 << 20, content}, {"empty", 4096, ""}, {"/proc/self/status", 7, ""}};
  for (const Case& c : cases) {
    const std::string path = c.name.starts_with('/') ? c.name : Path(c.name);
    std::string got;
    size_t largest = 0;
    const Status st = ReadFileChunks(path, c.chunk, [&](std::string_view piece) {
      EXPECT_FALSE(piece.empty());
      largest = std::max(largest, piece.size());
      got.append(piece);
      return OkStatus();
    });
    ASSERT_TRUE(st.ok()) << path << ": " << st.error().text();
    EXPECT_LE(largest, std::max<size_t>(c.chunk, 1)) << path;
    if (path.starts_with("/proc")) {
      EXPECT_NE(got.find("Name:"), std::string::npos);  // its size says 0
    } else {
      EXPECT_EQ(got, c.want) << path << " " << c.chunk;
    }
  }

  int pieces = 0;
  const Status stopped = ReadFileChunks(Path("f"), 100, [&](std::string_view) {
    ++pieces;
    return Status(Error("enough"));
  });
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(stopped.error().text(), "enough");

  auto never = [](std::string_view) -> Status {
    ADD_FAILURE() << "a piece of a file that cannot be read";
    return OkStatus();
  };
  EXPECT_EQ(ReadFileChunks(Path("missing"), 10, never).error().text(),
            "open " + Path("missing") + ": no such file or directory");
  EXPECT_EQ(ReadFileChunks(dir_, 10, never).error().text(), "read " + dir_ + ": is a directory");
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadFileChunks(fifo, 10, never).error().text(), "read " + fifo + ": not a regular file");
}

TEST_F(FilesTest, ReadRefusesFifosAndDevicesWithoutBlocking) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Without a writer, a blocking open or read would never return.
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    auto limited = ReadFileLimited(path, 100);
    ASSERT_FALSE(limited.ok()) << path;
    EXPECT_EQ(limited.error().text(), "read " + path + ": not a regular file");
    EXPECT_TRUE(limited.error().Is(kInvalidArgument));
    EXPECT_FALSE(ReadFile(path).ok()) << path;
  }
}

TEST_F(FilesTest, AtomicReplaceGivesNewFilesTheExactMode) {
  const mode_t old_mask = umask(077);
  const Status made = AtomicReplace(Path("new"), "hello", 0644);
  umask(old_mask);
  ASSERT_TRUE(made.ok()) << made.error().text();
  EXPECT_EQ(*ReadFile(Path("new")), "hello");
  EXPECT_EQ(ModeOf(Path("new")), 0644u);
  ASSERT_TRUE(AtomicReplace(Path("secret"), "k", 0600).ok());
  EXPECT_EQ(ModeOf(Path("secret")), 0600u);
}

TEST_F(FilesTest, AtomicReplaceKeepsTheOldMode) {
  const std::string path = Path("conf");
  ASSERT_TRUE(AtomicReplace(path, "v1", 0600).ok());
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(AtomicReplace(path, "v2", 0600).ok());
  EXPECT_EQ(*ReadFile(path), "v2");
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"conf"});
}

// A link planted where the file goes is replaced by a new file with the
// caller's mode; the link's target is neither written nor consulted.
TEST_F(FilesTest, AtomicReplaceOverASymlinkMakesANewFileWithTheGivenMode) {
  const std::string target = Path("elsewhere");
  ASSERT_TRUE(AtomicReplace(target, "theirs", 0644).ok());
  ASSERT_EQ(symlink(target.c_str(), Path("cache.json").c_str()), 0);
  ASSERT_TRUE(AtomicReplace(Path("cache.json"), "ours", 0600).ok());
  struct stat st {};
  ASSERT_EQ(lstat(Path("cache.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ModeOf(Path("cache.json")), 0600u);
  EXPECT_EQ(*ReadFile(Path("cache.json")), "ours");
  EXPECT_EQ(*ReadFile(target), "theirs");
  EXPECT_EQ(ModeOf(target), 0644u);
}

// A file a person keeps in a dotfiles folder, linked from where the program
// writes it as GNU stow links it (relative, through a linked folder too):
// the links stay and the file behind them gets the content, its mode kept,
// its temporary made beside it. Without a link it is AtomicReplace.
TEST_F(FilesTest, AtomicReplaceBehindLinksWritesTheLinkedFileAndKeepsTheLinks) {
  ASSERT_TRUE(MakeDirs(Path("home/.app")).ok());
  ASSERT_TRUE(MakeDirs(Path("home/dotfiles/app/.app")).ok());
  ASSERT_TRUE(AtomicReplace(Path("home/dotfiles/app/.app/config.json"), "old", 0640).ok());
  const std::string link = Path("home/.app/config.json");
  ASSERT_EQ(symlink("../dotfiles/app/.app/config.json", link.c_str()), 0);
  ASSERT_TRUE(AtomicReplaceBehindLinks(link, "new", 0600).ok());
  EXPECT_EQ(*ReadLink(link), "../dotfiles/app/.app/config.json");
  EXPECT_EQ(*ReadFile(Path("home/dotfiles/app/.app/config.json")), "new");
  EXPECT_EQ(ModeOf(Path("home/dotfiles/app/.app/config.json")), 0640u);
  EXPECT_EQ(Entries(Path("home/.app")), std::set<std::string>{"config.json"});
  EXPECT_EQ(Entries(Path("home/dotfiles/app/.app")), std::set<std::string>{"config.json"});

  // A chain, whose second link is relative to a linked folder: ".." is
  // taken from where that folder's link leads, as the system takes it.
  ASSERT_EQ(symlink(Path("home/dotfiles/app/.app").c_str(), Path("linked").c_str()), 0);
  ASSERT_EQ(symlink("../.app/config.json", Path("home/dotfiles/app/.app/second").c_str()), 0);
  ASSERT_EQ(symlink(Path("linked/second").c_str(), Path("first").c_str()), 0);
  auto behind = FileBehindLinks(Path("first"));
  ASSERT_TRUE(behind.ok()) << behind.error().text();
  EXPECT_EQ(*behind, *EvalSymlinks(Path("home/dotfiles/app/.app/config.json")));
  ASSERT_TRUE(AtomicReplaceBehindLinks(Path("first"), "newer").ok());
  EXPECT_EQ(*ReadFile(link), "newer");

  // No link: the path as it is, and the write is AtomicReplace's.
  EXPECT_EQ(*FileBehindLinks(Path("plain")), Path("plain"));
  EXPECT_EQ(*FileBehindLinks(Path("none/at/all")), Path("none/at/all"));
  ASSERT_TRUE(AtomicReplaceBehindLinks(Path("plain"), "p", 0600).ok());
  struct stat st {};
  ASSERT_EQ(lstat(Path("plain").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ModeOf(Path("plain")), 0600u);
}

// Links that cannot lead to a file: one that leads nowhere makes the file
// it names when its folder is there and fails naming that folder when not;
// a loop and a link to a folder fail without writing anything.
TEST_F(FilesTest, AtomicReplaceBehindLinksWhereTheLinksLeadNowhereOrToAFolder) {
  ASSERT_TRUE(MakeDirs(Path("dotfiles")).ok());
  const mode_t folder_mode = ModeOf(Path("dotfiles"));
  ASSERT_EQ(symlink("dotfiles/gone.json", Path("dangling").c_str()), 0);
  ASSERT_TRUE(AtomicReplaceBehindLinks(Path("dangling"), "made", 0600).ok());
  EXPECT_EQ(*ReadLink(Path("dangling")), "dotfiles/gone.json");
  EXPECT_EQ(*ReadFile(Path("dotfiles/gone.json")), "made");
  EXPECT_EQ(ModeOf(Path("dotfiles/gone.json")), 0600u);

  ASSERT_EQ(symlink("moved/config.json", Path("no-folder").c_str()), 0);
  ASSERT_EQ(symlink("loop", Path("loop").c_str()), 0);
  ASSERT_EQ(symlink("dotfiles", Path("folder").c_str()), 0);
  const struct {
    const char* name;
    std::string error;
  } cases[] = {
      {"no-folder", "lstat " + Path("moved") + "/: no such file or directory"},
      {"loop", "open " + Path("loop") + ": too many levels of symbolic links"},
      {"folder", "open " + Path("folder") + ": is a directory"},
  };
  for (const auto& c : cases) {
    const Status st = AtomicReplaceBehindLinks(Path(c.name), "x");
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error().text(), c.error);
  }
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"dotfiles", "dangling", "no-folder", "loop", "folder"}));
  EXPECT_EQ(Entries(Path("dotfiles")), std::set<std::string>{"gone.json"});
  EXPECT_EQ(ModeOf(Path("dotfiles")), folder_mode);
}

TEST_F(FilesTest, AtomicReplaceFailureLeavesNoTemporaryFile) {
  // The target is a directory: the rename fails after the data was written.
  const std::string target = Path("sub");
  ASSERT_TRUE(MakeDirs(target).ok());
  const Status over_dir = AtomicReplace(target, "data");
  ASSERT_FALSE(over_dir.ok());
  EXPECT_NE(over_dir.error().text().find("is a directory"), std::string::npos) << over_dir.error().text();
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"sub"});

  // The folder is missing.
  const Status no_dir = AtomicReplace(Path("none/f"), "data");
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().text(), "open " + Path("none/f") + ": no such file or directory");

  // A name near the system's limit still gets a temporary name that fits.
  const std::string long_name(250, 'n');
  ASSERT_TRUE(AtomicReplace(Path(long_name), "x").ok());
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"sub", long_name}));
}

// A writer killed between making its temporary and the rename leaves the
// temporary behind (for auth.json one holds tokens). The next rewrite of the
// same file removes such leftovers, however young: its own temporaries that
// no live writer locks; nothing else.
TEST_F(FilesTest, AtomicReplaceRemovesStaleTemporariesOfTheSameFile) {
  auto make = [&](const std::string& name) {
    std::string path = Path(name);
    std::ofstream(path) << "token";
    return path;
  };
  make(".auth.json.tmp-a1B2c3");  // left by a killed writer
  make(".auth.json.tmp-Zz9yY8");  // the same, a moment ago
  const std::string live = make(".auth.json.tmp-live01");
  make(".other.json.tmp-a1B2c3");  // another file's
  make(".auth.json.tmp-toolong");  // not a name we make
  make("auth.json.tmp-a1B2c3");    // nor this
  ASSERT_EQ(symlink(Path("auth.json.tmp-a1B2c3").c_str(), Path(".auth.json.tmp-link01").c_str()), 0);
  const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);  // a writer still at work

  ASSERT_TRUE(AtomicReplace(Path("auth.json"), "{}").ok());
  EXPECT_EQ(Entries(dir_),
            (std::set<std::string>{"auth.json", ".auth.json.tmp-live01", ".other.json.tmp-a1B2c3",
                                   ".auth.json.tmp-toolong", "auth.json.tmp-a1B2c3", ".auth.json.tmp-link01"}));
  close(held);
}

TEST_F(FilesTest, AtomicReplaceInReadOnlyFolderFailsCleanly) {
  const std::string path = Path("f");
  ASSERT_TRUE(AtomicReplace(path, "old").ok());
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  // Root ignores folder permissions, so the attempt runs in a child that has
  // given them up.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
    const Status s = AtomicReplace(path, "new");
    _exit(!s.ok() && s.error().Is(kPermission) && s.error().text() == "open " + path + ": permission denied" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(*ReadFile(path), "old");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"f"});
}

TEST_F(FilesTest, AppendAddsWholeLines) {
  const std::string path = Path("log.jsonl");
  ASSERT_TRUE(AppendBytes(path, "one\n").ok());
  ASSERT_TRUE(AppendBytes(path, "\n").ok());
  ASSERT_TRUE(AppendBytes(path, "two\n").ok());
  ASSERT_TRUE(AppendBytes(Path("touched"), "").ok());
  EXPECT_EQ(*ReadFile(path), "one\n\ntwo\n");
  EXPECT_EQ(*ReadFile(Path("touched")), "");

  const Status missing_dir = AppendBytes(Path("none/log"), "x\n");
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_EQ(missing_dir.error().text(), "open " + Path("none/log") + ": no such file or directory");
}

TEST_F(FilesTest, ConcurrentAppendsNeverInterleave) {
  const std::string path = Path("shared.log");
  constexpr int kThreads = 6;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&path, t] {
      // Lines longer than a pipe buffer, so a torn write would show.
      const std::string body(8000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) ASSERT_TRUE(AppendBytes(path, std::to_string(t) + ":" + body + "\n").ok());
    });
  }
  for (auto& th : threads) th.join();

  std::istringstream in(*ReadFile(path));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    const int t = line[0] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 20);
    EXPECT_EQ(line, std::to_string(t) + ":" + std::string(8000 + t, static_cast<char>('a' + t)));
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(FilesTest, AppendAboveTheFileSizeLimitLeavesNoPartialLine) {
  // RLIMIT_FSIZE in a child makes the write short; SIGXFSZ is ignored so the
  // child sees the short write instead of dying.
  const std::string path = Path("limited.log");
  ASSERT_TRUE(AppendBytes(path, "first\n").ok());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    const Status s = AppendBytes(path, std::string(500, 'x') + "\n");
    _exit(!s.ok() && s.error().text() == "write " + path + ": short write" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(*ReadFile(path), "first\n");
}

TEST_F(FilesTest, MakeDirsCreatesMissingParents) {
  const std::string deep = Path("a/b/c");
  ASSERT_TRUE(MakeDirs(deep, 0700).ok());
  EXPECT_EQ(ModeOf(deep), 0700u);
  EXPECT_TRUE(MakeDirs(deep).ok());
  EXPECT_TRUE(MakeDirs(Path("a/b/c/")).ok());

  ASSERT_TRUE(AtomicReplace(Path("file"), "x").ok());
  const Status through_file = MakeDirs(Path("file/sub/dir"));
  ASSERT_FALSE(through_file.ok());
  EXPECT_EQ(through_file.error().text(), "mkdir " + Path("file") + ": not a directory");
  const Status on_file = MakeDirs(Path("file"));
  EXPECT_EQ(on_file.error().text(), "mkdir " + Path("file") + ": not a directory");
}

TEST_F(FilesTest, EntryNamesListsWhatAFolderHoldsAndNothingForOneThatCannotBeRead) {
  ASSERT_TRUE(MakeDirs(Path("sub")).ok());
  ASSERT_TRUE(AtomicReplace(Path(".hidden"), "x").ok());
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{".hidden", "sub"}));
  EXPECT_TRUE(EntryNames(Path("missing")).empty());
  EXPECT_TRUE(EntryNames(Path(".hidden")).empty());
}

}  // namespace
}  // namespace platform::fs
