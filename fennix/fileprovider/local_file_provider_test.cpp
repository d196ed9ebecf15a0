#include "fennix/fileprovider/local_file_provider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <map>
#include <sstream>

#include "fennix/fileprovider/testing/unicode_names.h"
#include "platform/fs/files.h"
#include "platform/testing/program.h"

namespace fennix::fileprovider {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kNfc;
using testing::kNfd;

// A byte budget no search here reaches.
constexpr size_t kAll = size_t{1} << 30;

// A workspace folder "w" inside a temporary root, readable and writable, with
// the root itself left outside.
class LocalFileProviderTest : public ::testing::Test {
 protected:
  LocalFileProviderTest() : w_(root_.Join("w")), files_({w_, {w_}, {w_}}) { ::mkdir(w_.c_str(), 0755); }

  std::string Slurp(const std::string& path) {
    auto text = platform::fs::ReadFile(path);
    return text.ok() ? *text : "<" + text.error().text() + ">";
  }
  std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  platform::testing::TempDir root_;
  std::string w_;
  LocalFileProvider files_;
};

TEST_F(LocalFileProviderTest, ReadResolvesAgainstTheBaseAndChecksTheLists) {
  root_.WriteFile("w/a.txt", "alpha");
  root_.WriteFile("outside.txt", "secret");
  EXPECT_EQ(*files_.Read("a.txt"), "alpha");
  EXPECT_EQ(*files_.Read(w_ + "/sub/../a.txt"), "alpha");
  EXPECT_EQ(files_.Read("../outside.txt").error().text(),
            "path not under any readable dir: " + root_.Join("outside.txt"));
  EXPECT_EQ(files_.Read("").error().text(), "read " + w_ + ": is a directory");
  EXPECT_TRUE(files_.Read("missing.txt").error().Is(platform::kNotFound));
}

TEST_F(LocalFileProviderTest, EmptyListsReachAnywhere) {
  LocalFileProvider open({w_, {}, {}});
  ASSERT_TRUE(open.Write("../free/x.txt", "x").ok());
  EXPECT_EQ(*open.Read(root_.Join("free/x.txt")), "x");
}

TEST_F(LocalFileProviderTest, WriteMakesFoldersKeepsModeAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(files_.Write("a/b/c.txt", "one").ok());
  EXPECT_EQ(Slurp(w_ + "/a/b/c.txt"), "one");
  ASSERT_EQ(::chmod((w_ + "/a/b/c.txt").c_str(), 0600), 0);
  ASSERT_TRUE(files_.Write("a/b/c.txt", "two").ok());
  struct stat st;
  ASSERT_EQ(::stat((w_ + "/a/b/c.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THAT(Names(w_ + "/a/b"), ElementsAre("c.txt"));
  EXPECT_EQ(files_.Write("../x.txt", "x").error().text(), "path not under any writable dir: " + root_.Join("x.txt"));
}

TEST_F(LocalFileProviderTest, FailedWriteKeepsTheOldContentAndNoTemporaryFile) {
  ::mkdir((w_ + "/d").c_str(), 0755);
  EXPECT_FALSE(files_.Write("d", "x").ok());  // a folder cannot be replaced by a file
  EXPECT_THAT(Names(w_), ElementsAre("d"));
}

TEST_F(LocalFileProviderTest, EditReplacesTheFirstOccurrenceOnly) {
  root_.WriteFile("w/e.txt", "x-x-x");
  ASSERT_TRUE(files_.Edit("e.txt", "x", "y").ok());
  EXPECT_EQ(Slurp(w_ + "/e.txt"), "y-x-x");
  ASSERT_TRUE(files_.Edit("e.txt", "", ">").ok());
  EXPECT_EQ(Slurp(w_ + "/e.txt"), ">y-x-x");
  EXPECT_EQ(files_.Edit("./e.txt", "zzz", "q").error().text(), "string not found in file: ./e.txt");
}

TEST_F(LocalFileProviderTest, ConcurrentEditsOfOneFileLoseNoUpdate) {
  root_.WriteFile("w/count.txt", "");
  constexpr int kThreads = 4, kEdits = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEdits; ++i) ASSERT_TRUE(files_.Edit("count.txt", "", "+").ok());
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Slurp(w_ + "/count.txt"), std::string(kThreads * kEdits, '+'));
  EXPECT_THAT(Names(w_), ElementsAre("count.txt"));
}

TEST_F(LocalFileProviderTest, AppendCreatesAndExtends) {
  ASSERT_TRUE(files_.Append("logs/today.jsonl", "").ok());
  EXPECT_EQ(Slurp(w_ + "/logs/today.jsonl"), "");
  ASSERT_TRUE(files_.Append("logs/today.jsonl", "a\n").ok());
  ASSERT_TRUE(files_.Append("logs/today.jsonl", "b\n").ok());
  EXPECT_EQ(Slurp(w_ + "/logs/today.jsonl"), "a\nb\n");
}

// An appended file stays open for the next append; whatever happens to its
// path meanwhile, the next append goes where the path now leads, checked.
TEST_F(LocalFileProviderTest, AppendAfterThePathChangedGoesWhereItNowLeadsOrIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> change;
    std::string want_error;  // empty: allowed
    std::string want_file;   // what s/log.jsonl then holds
  };
  const std::string outside = root_.Join("outside");
  const std::vector<Case> cases = {
      {"folder swapped for a link out",
       [&](const std::string& dir) {
         std::filesystem::rename(dir, dir + "-old");
         ASSERT_EQ(::symlink(outside.c_str(), dir.c_str()), 0);
       },
       "path not under any writable dir", "outside\n"},
      {"file swapped for a link out",
       [&](const std::string& dir) {
         ASSERT_EQ(::unlink((dir + "/log.jsonl").c_str()), 0);
         ASSERT_EQ(::symlink((outside + "/log.jsonl").c_str(), (dir + "/log.jsonl").c_str()), 0);
       },
       "path not under any writable dir", "outside\n"},
      {"file replaced", [&](const std::string&) { ASSERT_TRUE(files_.Write("s/log.jsonl", "new\n").ok()); }, "",
       "new\nb\n"},
      {"file removed", [&](const std::string& dir) { ASSERT_EQ(::unlink((dir + "/log.jsonl").c_str()), 0); }, "",
       "b\n"},
      {"nothing changed", [](const std::string&) {}, "", "a\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(w_ + "/s");
    std::filesystem::remove_all(w_ + "/s-old");
    root_.WriteFile("outside/log.jsonl", "outside\n");
    ASSERT_TRUE(files_.Append("s/log.jsonl", "a\n").ok());
    c.change(w_ + "/s");
    platform::Status st = files_.Append("s/log.jsonl", "b\n");
    if (c.want_error.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().text();
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_THAT(st.error().text(), HasSubstr(c.want_error));
    }
    EXPECT_EQ(Slurp(w_ + "/s/log.jsonl"), c.want_file);
    EXPECT_EQ(Slurp(outside + "/log.jsonl"), "outside\n");
  }
}

TEST_F(LocalFileProviderTest, NonRegularFilesAreRefusedToReadAndSkippedBySearch) {
  ASSERT_EQ(::mkfifo((w_ + "/pipe").c_str(), 0644), 0);
  root_.WriteFile("w/a.txt", "needle\n");
  EXPECT_EQ(files_.Read("pipe").error().text(), "read " + w_ + "/pipe: not a regular file");
  EXPECT_FALSE(files_.Edit("pipe", "", "x").ok());
  EXPECT_THAT(files_.Grep("", "needle", kAll, nullptr)->lines, ElementsAre("a.txt:1:needle"));
}

TEST_F(LocalFileProviderTest, LinksOutOfTheWorkspaceAreRefused) {
  root_.WriteFile("secret/s.txt", "needle secret\n");
  root_.WriteFile("w/in/a.txt", "needle inside\n");
  ASSERT_EQ(::symlink(root_.Join("secret").c_str(), (w_ + "/out").c_str()), 0);
  ASSERT_EQ(::symlink(root_.Join("secret/s.txt").c_str(), (w_ + "/s-link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("in/a.txt", (w_ + "/a-link.txt").c_str()), 0);

  EXPECT_THAT(files_.Read("out/s.txt").error().text(), HasSubstr("path not under any readable dir"));
  EXPECT_FALSE(files_.Write("out/new.txt", "x").ok());
  EXPECT_FALSE(files_.Append("out/s.txt", "x").ok());
  EXPECT_EQ(Slurp(root_.Join("secret/s.txt")), "needle secret\n");
  EXPECT_THAT(Names(root_.Join("secret")), ElementsAre("s.txt"));
  EXPECT_EQ(*files_.Read("a-link.txt"), "needle inside\n");
  // Search follows file links that stay inside only, and never enters linked folders.
  EXPECT_THAT(files_.Grep("", "needle", kAll, nullptr)->lines,
              ElementsAre("a-link.txt:1:needle inside", "in/a.txt:1:needle inside"));
}

// A folder the caller names through a link (the workspace itself under a
// linked home, a "current" link to a release) is searched and walked like
// the folder it leads to; links below it are still not entered.
TEST_F(LocalFileProviderTest, SearchAndWalkEnterALinkedFolderTheyAreGiven) {
  root_.WriteFile("w/releases/v2/a.txt", "needle v2\n");
  root_.WriteFile("w/releases/v2/sub/b.txt", "needle sub\n");
  ASSERT_EQ(::symlink("releases/v2", (w_ + "/current").c_str()), 0);
  ASSERT_EQ(::symlink("v2", (w_ + "/releases/latest").c_str()), 0);
  ASSERT_EQ(::symlink("w", root_.Join("w-link").c_str()), 0);
  const std::string linked = root_.Join("w-link");
  LocalFileProvider through_link({linked, {linked}, {linked}});

  EXPECT_THAT(files_.Grep("current", "needle", kAll, nullptr)->lines,
              ElementsAre("a.txt:1:needle v2", "sub/b.txt:1:needle sub"));
  EXPECT_THAT(*files_.Walk("current"), ElementsAre("a.txt", "sub/b.txt"));
  EXPECT_THAT(through_link.Grep("", "needle", kAll, nullptr)->lines,
              ElementsAre("releases/v2/a.txt:1:needle v2", "releases/v2/sub/b.txt:1:needle sub"));
  EXPECT_THAT(*through_link.Walk("."),
              ElementsAre("current", "releases/latest", "releases/v2/a.txt", "releases/v2/sub/b.txt"));
  // The folder itself, as before.
  EXPECT_THAT(files_.Grep("releases", "needle", kAll, nullptr)->lines,
              ElementsAre("v2/a.txt:1:needle v2", "v2/sub/b.txt:1:needle sub"));
  ASSERT_EQ(::symlink("missing", (w_ + "/dangling").c_str()), 0);
  EXPECT_FALSE(files_.Grep("dangling", "needle", kAll, nullptr).ok());
}

// Reading in pieces reaches exactly the files Read reaches (the same path
// checks, links included) and fails with the same texts.
TEST_F(LocalFileProviderTest, ReadChunksReadsWhatReadReadsAndRefusesWhatItRefuses) {
  root_.WriteFile("w/a.txt", "alpha\nbeta\n");
  root_.WriteFile("w/in/b.txt", "inside");
  root_.WriteFile("outside.txt", "secret");
  root_.WriteFile("secret/s.txt", "secret too");
  ASSERT_EQ(::symlink(root_.Join("secret").c_str(), (w_ + "/out").c_str()), 0);
  ASSERT_EQ(::symlink(root_.Join("secret/s.txt").c_str(), (w_ + "/s-link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("in/b.txt", (w_ + "/b-link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((w_ + "/pipe").c_str(), 0644), 0);
  root_.WriteFile("w/" + std::string(kNfd) + ".txt", "decomposed");

  for (const std::string& path :
       std::vector<std::string>{"a.txt", "sub/../a.txt", "../outside.txt", "", "missing.txt", "pipe", "out/s.txt",
                                "s-link.txt", "b-link.txt", std::string(kNfc) + ".txt"}) {
    auto whole = files_.Read(path);
    std::string pieces;
    const platform::Status st = files_.ReadChunks(path, 3, [&](std::string_view piece) {
      EXPECT_LE(piece.size(), 3u);
      pieces.append(piece);
      return platform::OkStatus();
    });
    ASSERT_EQ(st.ok(), whole.ok()) << path;
    if (whole.ok()) {
      EXPECT_EQ(pieces, *whole) << path;
    } else {
      EXPECT_EQ(st.error().text(), whole.error().text()) << path;
    }
  }
}

TEST_F(LocalFileProviderTest, NamesMatchInEitherNormalisationForm) {
  root_.WriteFile(std::string("w/") + kNfd + ".txt", "decomposed");
  root_.WriteFile(std::string("w/") + kNfc + "2.txt", "composed");
  EXPECT_EQ(*files_.Read(std::string(kNfc) + ".txt"), "decomposed");
  EXPECT_EQ(*files_.Read(std::string(kNfd) + "2.txt"), "composed");
  ASSERT_TRUE(files_.Write(std::string(kNfd) + "2.txt", "rewritten").ok());
  EXPECT_EQ(Slurp(w_ + "/" + kNfc + "2.txt"), "rewritten");
  EXPECT_EQ(*files_.AbsPath(std::string(kNfd) + ".txt"), *files_.AbsPath(std::string(kNfc) + ".txt"));
  EXPECT_EQ(*files_.AbsPath(std::string(kNfd) + ".txt"), w_ + "/" + kNfc + ".txt");
  // Walk reports composed names, in the order of the names as stored.
  EXPECT_THAT(*files_.Walk(""), ElementsAre(std::string(kNfc) + ".txt", std::string(kNfc) + "2.txt"));
}

// Whatever creates a file or folder (Write, Append, Mkdir) creates it under
// the bytes it was given, the name other programs look for; every operation
// then finds it in either form and creates no second one.
TEST_F(LocalFileProviderTest, NewNamesAreCreatedAsWrittenAndFoundInEitherForm) {
  for (const testing::FormPair& pair : testing::kFormPairs) {
    for (const char* written : {pair.nfc, pair.nfd}) {
      const std::string form = written == pair.nfc ? "NFC" : "NFD";
      SCOPED_TRACE(std::string(pair.what) + ", written " + form);
      std::filesystem::remove_all(w_);
      ::mkdir(w_.c_str(), 0755);
      const std::string dir = written;
      const std::string file = dir + ".py";
      ASSERT_TRUE(files_.Write(dir + "/" + file, "print(1)\n").ok());
      ASSERT_TRUE(files_.Append(dir + "/log-" + file, "a\n").ok());
      ASSERT_TRUE(files_.Mkdir("made-" + dir).ok());
      EXPECT_THAT(Names(w_), ::testing::UnorderedElementsAre(dir, "made-" + dir));
      EXPECT_EQ(Slurp(w_ + "/" + dir + "/" + file), "print(1)\n");

      for (const char* asked_for : {pair.nfc, pair.nfd}) {
        const std::string asked = asked_for;
        const std::string path = asked + "/" + asked + ".py";
        EXPECT_EQ(*files_.Read(path), "print(1)\n");
        ASSERT_TRUE(files_.Edit(path, "1", "2").ok());
        EXPECT_EQ(*files_.Read(path), "print(2)\n");
        ASSERT_TRUE(files_.Write(path, "print(1)\n").ok());
        ASSERT_TRUE(files_.Append(asked + "/log-" + asked + ".py", "b\n").ok());
        EXPECT_THAT(*files_.List(asked), ::testing::UnorderedElementsAre(file, "log-" + file));
        EXPECT_THAT(files_.Grep(asked, "print", kAll, nullptr)->lines, ElementsAre(file + ":1:print(1)"));
        EXPECT_THAT(files_.Grep(path, "print", kAll, nullptr)->lines, ElementsAre(file + ":1:print(1)"));
      }
      EXPECT_THAT(Names(w_), ::testing::UnorderedElementsAre(dir, "made-" + dir));
      EXPECT_THAT(Names(w_ + "/" + dir), ::testing::UnorderedElementsAre(file, "log-" + file));
      EXPECT_EQ(Slurp(w_ + "/" + dir + "/log-" + file), "a\nb\nb\n");
    }
  }
}

TEST_F(LocalFileProviderTest, ListAndListWithInfo) {
  root_.WriteFile("w/b.txt", "12345");
  root_.WriteFile("w/a/x.txt", "");
  EXPECT_THAT(*files_.List(""), ElementsAre("a", "b.txt"));
  auto infos = files_.ListWithInfo(".");
  ASSERT_TRUE(infos.ok());
  ASSERT_EQ(infos->size(), 2u);
  EXPECT_EQ((*infos)[0].name, "a");
  EXPECT_TRUE((*infos)[0].is_dir);
  EXPECT_EQ((*infos)[1].name, "b.txt");
  EXPECT_FALSE((*infos)[1].is_dir);
  EXPECT_EQ((*infos)[1].size, 5);
  for (const DirEntryInfo& info : *infos) EXPECT_EQ(info.ctime, 0);
  EXPECT_TRUE(files_.List("missing").error().Is(platform::kNotFound));
}

TEST_F(LocalFileProviderTest, WalkListsFilesOnlyDepthFirst) {
  root_.WriteFile("w/sub/b.txt", "");
  root_.WriteFile("w/sub/deeper/c.txt", "");
  root_.WriteFile("w/a.txt", "");
  root_.WriteFile("w/z.txt", "");
  ::mkdir((w_ + "/empty").c_str(), 0755);
  EXPECT_THAT(*files_.Walk(""), ElementsAre("a.txt", "sub/b.txt", "sub/deeper/c.txt", "z.txt"));
  EXPECT_EQ(files_.Walk("./a.txt").error().text(), "not a directory: ./a.txt");
  EXPECT_TRUE(files_.Walk("missing").error().Is(platform::kNotFound));
}

TEST_F(LocalFileProviderTest, GrepFormatsLinesAndSearchesPastLongLines) {
  root_.WriteFile("w/a.txt", "first\r\nneedle one\nnothing\nneedle two");
  root_.WriteFile("w/b/long.txt", "needle before\n" + std::string(70000, 'n') + "\nneedle after\n");
  root_.WriteFile("w/c.txt", "needle c\n");
  EXPECT_THAT(files_.Grep("", "needle", kAll, nullptr)->lines,
              ElementsAre("a.txt:2:needle one", "a.txt:4:needle two", "b/long.txt:1:needle before",
                          "b/long.txt:3:needle after", "c.txt:1:needle c"));
  // One file searched is named as the search of its folder names it.
  EXPECT_THAT(files_.Grep("a.txt", "one$", kAll, nullptr)->lines, ElementsAre("a.txt:2:needle one"));
  EXPECT_THAT(files_.Grep("./b//long.txt", "after", kAll, nullptr)->lines, ElementsAre("long.txt:3:needle after"));
  EXPECT_THAT(files_.Grep("b", "after", kAll, nullptr)->lines, ElementsAre("long.txt:3:needle after"));
  EXPECT_TRUE(files_.Grep("", "zzz", kAll, nullptr)->lines.empty());
  EXPECT_TRUE(files_.Grep("missing", "x", kAll, nullptr).error().Is(platform::kNotFound));
}

// Every line is searched whatever its length: a one-line JSON file of 5 MB
// whose only match lies deep inside is found and shown as a piece with a
// note, and matches after a long line are found too. A pattern that a match
// longer than the pieces could satisfy names the line it could not judge.
TEST_F(LocalFileProviderTest, GrepSearchesLinesOfAnyLength) {
  std::string json = R"({"items":[)";
  while (json.size() < (size_t{5} << 20)) json += R"({"id":1,"name":"item"},)";
  json += "{}]}";
  const size_t at = 3'000'000;
  json.insert(at, R"("needle":true,)");
  root_.WriteFile("w/data/big.json", json);
  root_.WriteFile("w/data/bundle.min.js", std::string(200'000, 'x') + "\nneedle after\n");

  auto found = files_.Grep("data", "needle", kAll, nullptr);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->lines.size(), 2u);
  // The piece starts 256 bytes before the match (at + 1), the note counts from 1.
  const std::string want = "big.json:1:[line cut: only bytes " + std::to_string(at - 254) + " to " +
                           std::to_string(at - 255 + 2048) + " of its " + std::to_string(json.size()) + " are shown] " +
                           json.substr(at - 255, 2048);
  EXPECT_TRUE(found->lines[0] == want) << found->lines[0].substr(0, 120);
  EXPECT_EQ(found->lines[1], "bundle.min.js:2:needle after");
  EXPECT_TRUE(found->unsearched.empty());

  // Lines up to a megabyte are matched whole, so even "x.*zzz" is sure there.
  found = files_.Grep("data", "name.*zzz|x.*zzz", kAll, nullptr);
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->lines.empty());
  EXPECT_THAT(found->unsearched,
              ElementsAre("big.json: line 1 is " + std::to_string(json.size()) +
                          " bytes long and was searched in overlapping pieces of 1048576 bytes: a match longer than "
                          "262144 bytes in it would not be found"));
}

// A binary file (a NUL among its first 64 KiB) that matches is one line, as
// grep reports it; text files around it are searched as ever.
TEST_F(LocalFileProviderTest, GrepReportsAMatchingBinaryFileInOneLine) {
  const std::string pack_head("PACK\0\0\0\x02", 8);
  root_.WriteFile("w/.git/objects/pack/pack-1.pack", pack_head + "\x01needle\x7f\nneedle\n");
  root_.WriteFile("w/.git/objects/pack/pack-2.pack", pack_head + "hay\n");
  root_.WriteFile("w/src/a.c", "int needle(void);\n");
  EXPECT_THAT(files_.Grep("", "needle", kAll, nullptr)->lines,
              ElementsAre("Binary file .git/objects/pack/pack-1.pack matches", "src/a.c:1:int needle(void);"));
}

// A file that cannot be opened was not searched: the search says so rather
// than let it pass for a file without a match.
TEST_F(LocalFileProviderTest, GrepNamesFilesItCouldNotOpen) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens any file";
  root_.WriteFile("w/a.txt", "needle\n");
  root_.WriteFile("w/locked.txt", "needle\n");
  ASSERT_EQ(::chmod((w_ + "/locked.txt").c_str(), 0), 0);
  auto found = files_.Grep("", "needle", kAll, nullptr);
  ASSERT_TRUE(found.ok());
  EXPECT_THAT(found->lines, ElementsAre("a.txt:1:needle"));
  EXPECT_THAT(found->unsearched, ElementsAre("locked.txt: open: permission denied"));
}

// The first hits are kept while they fit the budget (each with its line
// feed), across files; every hit after the first that does not fit is only
// counted, even a shorter one that would.
// A folder the search cannot open (another user's data folder, a path too
// long to open) is named and passed over; the rest of the tree is searched.
TEST_F(LocalFileProviderTest, GrepNamesFoldersItCouldNotOpenAndSearchesTheRest) {
  root_.WriteFile("w/a.txt", "needle a\n");
  root_.WriteFile("w/z/z.txt", "needle z\n");
  // Deeper than a path the system opens, whoever runs the test.
  std::string deep_rel = "deep";
  ASSERT_EQ(::mkdir((w_ + "/deep").c_str(), 0755), 0);
  int fd = ::open((w_ + "/deep").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string segment(200, 'd');
  while (w_.size() + deep_rel.size() < 4200) {
    ASSERT_EQ(::mkdirat(fd, segment.c_str(), 0755), 0);
    int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    deep_rel += "/" + segment;
  }
  ::close(fd);
  std::vector<std::string> unsearched = {deep_rel + ": open " + w_ + "/" + deep_rel + ": file name too long"};
  if (::geteuid() != 0) {
    root_.WriteFile("w/locked/b.txt", "needle b\n");
    ASSERT_EQ(::chmod((w_ + "/locked").c_str(), 0), 0);
    unsearched.push_back("locked: open " + w_ + "/locked: permission denied");
  }
  auto found = files_.Grep("", "needle", kAll, nullptr);
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_THAT(found->lines, ElementsAre("a.txt:1:needle a", "z/z.txt:1:needle z"));
  EXPECT_EQ(found->unsearched, unsearched);
  if (::geteuid() != 0) ::chmod((w_ + "/locked").c_str(), 0755);
  // A folder asked for by name that cannot be opened is still an error.
  EXPECT_FALSE(files_.Grep(deep_rel, "needle", kAll, nullptr).ok());
}

TEST_F(LocalFileProviderTest, GrepKeepsWhatFitsItsBudgetAndCountsTheRest) {
  root_.WriteFile("w/a.txt", "x1\nx22\nno\nx3\n");  // hits of 11, 12 and 11 bytes
  root_.WriteFile("w/b.txt", "x4\n");               // a hit of 11 bytes
  struct Case {
    size_t budget;
    std::vector<std::string> lines;
    size_t more;
  };
  const Case cases[] = {
      {0, {}, 4},
      {10, {}, 4},
      {11, {"a.txt:1:x1"}, 3},
      {22, {"a.txt:1:x1"}, 3},
      {23, {"a.txt:1:x1", "a.txt:2:x22"}, 2},
      {45, {"a.txt:1:x1", "a.txt:2:x22", "a.txt:4:x3", "b.txt:1:x4"}, 0},
  };
  for (const Case& c : cases) {
    auto found = files_.Grep("", "x", c.budget, nullptr);
    ASSERT_TRUE(found.ok()) << found.error().text();
    EXPECT_EQ(found->lines, c.lines) << c.budget;
    EXPECT_EQ(found->more, c.more) << c.budget;
  }
}

// Grep searches runs of lines at once and matches single lines only where
// the run search finds something; whatever the pattern, the hits must be
// exactly those of matching every line on its own.
TEST_F(LocalFileProviderTest, GrepFindsWhatLineByLineMatchingFinds) {
  std::string big;
  for (int i = 0; big.size() < 200 * 1024; ++i) {
    big += i % 97 == 0 ? "word needle " + std::to_string(i) + "\n" : "  filler text, x = " + std::to_string(i) + ";\n";
    if (i % 1001 == 0) big += "\n";
  }
  const std::map<std::string, std::string> files = {
      {"big.txt", big},
      {"mixed.txt", "first\nword\n\n a b \nx\nab\nwordy sword\nworm\nend"},
      {"crlf.txt", "one\r\ntwo x\r\n\r\nlast x"},
      {"empty.txt", ""},
  };
  for (const auto& [name, content] : files) root_.WriteFile("w/" + name, content);
  const char* const patterns[] = {
      "needle",
      "^w",
      "x$",
      "^$",
      "\\bword\\b",
      "\\Bord",
      "^[^a]",
      "\\s$",
      "a\\nb",
      "(?s)b.",
      "(?i)NEEDLE 9",
      "(?-m)^x",
      "\\Ax",
      "x\\z",
      "^",
      ".*",
      "x*",
      "\\W$",
      "^\\W",
      "[^x]$",
      "b \\n?",
      "zzz",
      // Patterns that begin with a plain text of some length.
      "word?",
      "two x$",
      "wordy|first",
      "filler text, x = 1[0-9]$",
      "sword\\b",
      "needle 9+7",
      // Patterns that hold a plain text after other parts.
      "[a-z]+ needle 1[0-9]",
      "(ab)?rdy sword",
      "^ *filler text{2}",
      "\\x{77}ordy",
      "\\167ordy s",
      "\\pLord",
      "[]a-z]+ text",
      "[[:alpha:]] needle",
      "wor?m",
      "\\Qwordy\\E swo",
      "w(or)+dy sw",
      "x = 1{1,2}7;",
  };
  for (const char* pattern : patterns) {
    RE2 re(pattern);
    ASSERT_TRUE(re.ok()) << pattern;
    std::vector<std::string> want;
    for (const auto& [name, content] : files) {
      std::istringstream in(content);
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (RE2::PartialMatch(line, re)) want.push_back(name + ":" + std::to_string(number) + ":" + line);
      }
    }
    auto got = files_.Grep("", pattern, kAll, nullptr);
    ASSERT_TRUE(got.ok()) << pattern << ": " << got.error().text();
    EXPECT_EQ(got->lines, want) << pattern;
  }
}

TEST_F(LocalFileProviderTest, GrepRejectsBadPatternsBeforeThePermissionCheck) {
  auto result = files_.Grep("/etc", "(", kAll, nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().text(), HasSubstr("missing )"));
  EXPECT_THAT(files_.Grep("/etc", "x", kAll, nullptr).error().text(), HasSubstr("path not under any readable dir"));
}

TEST_F(LocalFileProviderTest, MkdirDeleteAndChecks) {
  ASSERT_TRUE(files_.Mkdir("x/y").ok());
  ASSERT_TRUE(files_.Delete("x/y").ok());
  EXPECT_THAT(Names(w_ + "/x"), ElementsAre());
  EXPECT_FALSE(files_.Mkdir("../y").ok());
  EXPECT_TRUE(files_.CheckReadablePath("x").ok());
  EXPECT_FALSE(files_.CheckWritablePath("/etc").ok());
  EXPECT_EQ(files_.GetPermissionInfo().at("base_dir"), w_);
}

}  // namespace
}  // namespace fennix::fileprovider
