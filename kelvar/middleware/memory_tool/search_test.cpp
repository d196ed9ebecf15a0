/*
 * Checks term tokenizing, line scoring and snippets, result ordering, formatting, not-exist
 * detection and the whole search over a temporary workspace. SearchLines and MarkdownLines score
 * whole lines, while TextSource feeds the same text to a BestLineFinder in fixed-size chunks, so
 * piecewise reading can be compared with whole-line reading. SearchMemoryTest writes MEMORY.md and
 * archive files under a TempDir and searches them through a LocalFileProvider built over that
 * folder.
 */
#include "kelvar/middleware/memory_tool/search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fennix/fileprovider/local_file_provider.h"
#include "kelvar/testing/memory_lines.h"
#include "platform/testing/program.h"

namespace kelvar::middleware::memory_tool {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::MarkdownLines;
using testing::SearchLines;
using testing::TextSource;

// A user message with one text part; TEXT is the placeholder that ArchiveLine replaces.
constexpr std::string_view kUserLine = R"({"role":"user","parts":[{"type":"text","data":{"text":"TEXT"}}]})";

std::string ArchiveLine(std::string_view text) {
  std::string line(kUserLine);
  // Swaps the text in for the four-byte TEXT placeholder and ends with a line feed, one message
  // per line of a transcript.
  line.replace(line.find("TEXT"), 4, text);
  return line + "\n";
}

TEST(TokenizeTermsTest, LowerCaseDistinctInOrder) {
  // Tab and U+3000 split terms like spaces; "BETA" and "Gamma" repeat earlier terms once
  // lower-cased and are dropped.
  EXPECT_THAT(TokenizeTerms("  Beta\tgamma BETA\u3000Gamma  delta "), ElementsAre("beta", "gamma", "delta"));
  // Lower-casing covers non-ASCII letters, so both spellings collapse into one term.
  EXPECT_THAT(TokenizeTerms("ÄRGER ärger"), ElementsAre("ärger"));
  EXPECT_TRUE(TokenizeTerms(" \n ").empty());
}

TEST(SearchLinesTest, MostTermsWinThenMostHitsThenEarliest) {
  std::vector<ReadableLine> lines = MarkdownLines("alpha\nbeta gamma\nbeta");
  auto best = SearchLines(lines, TokenizeTerms("Beta GAMMA"), 1);
  ASSERT_TRUE(best.has_value());
  EXPECT_EQ(best->start_line, 2);
  EXPECT_DOUBLE_EQ(best->score, 1.0);
  EXPECT_EQ(best->snippet, "alpha\nbeta gamma\nbeta");

  // Equal terms: more hits win; equal in both: the earlier line stays.
  lines = MarkdownLines("x beta\nbeta beta\nbeta beta");
  best = SearchLines(lines, TokenizeTerms("beta"), 1);
  ASSERT_TRUE(best.has_value());
  EXPECT_EQ(best->start_line, 2);
}

TEST(SearchLinesTest, RepeatedHitsAddToTheScore) {
  // The repeated query term collapses to one, and three hits give 1 + 0.05 * 2 = 1.10.
  auto best = SearchLines(MarkdownLines("one\nbeta beta beta"), TokenizeTerms("beta beta"), 1);
  ASSERT_TRUE(best.has_value());
  EXPECT_DOUBLE_EQ(best->score, 1.10);
  EXPECT_EQ(best->snippet, "one\nbeta beta beta");
}

TEST(SearchLinesTest, SubstringsCountAndHalfMatchesScoreHalf) {
  // "book" is found inside "notebooks" and "missing" nowhere, so one of two terms scores 0.5; a
  // line with no term gives no result.
  auto best = SearchLines(MarkdownLines("notebooks"), TokenizeTerms("book missing"), 1);
  ASSERT_TRUE(best.has_value());
  EXPECT_DOUBLE_EQ(best->score, 0.5);
  EXPECT_FALSE(SearchLines(MarkdownLines("alpha"), TokenizeTerms("beta"), 1).has_value());
}

TEST(SearchLinesTest, ContextIsCutAtTheEnds) {
  std::vector<ReadableLine> lines = MarkdownLines("a\nb\nc\nhit\nd\ne");
  EXPECT_EQ(SearchLines(lines, {"hit"}, 2)->snippet, "b\nc\nhit\nd\ne");
  EXPECT_EQ(SearchLines(lines, {"a"}, 1)->snippet, "a\nb");
}

// A line read in pieces scores as the whole line: an occurrence split
// between pieces counts once, overlapping ones do not count twice, and
// characters lower-case the same.
TEST(BestLineFinderTest, LinesReadInPiecesScoreAsWholeLines) {
  struct Case {
    std::string text, query;
  } cases[] = {
      {"x kiwi\nkiwikiwi kiwi\nno", "kiwi"},
      {"aaaaa\naaaa\naaa", "aa"},
      {"\u00c4RGER und \u00e4rger\n\u00c4rger", "\u00e4rger und"},
      {"one two\ntwo one one\nthree", "one two three"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> terms = TokenizeTerms(c.query);
    std::optional<SearchResult> whole = SearchLines(MarkdownLines(c.text), terms, 1);
    ASSERT_TRUE(whole.has_value()) << c.text;
    // Every chunk size from one byte to the whole text splits lines at every position, inside
    // terms and multi-byte characters included.
    for (size_t chunk = 1; chunk <= c.text.size(); ++chunk) {
      BestLineFinder finder(terms, 1);
      ASSERT_TRUE(VisitMarkdownLines(TextSource(c.text, chunk), finder).ok());
      std::optional<SearchResult> pieces = finder.Result();
      ASSERT_TRUE(pieces.has_value()) << c.text << " in chunks of " << chunk;
      EXPECT_EQ(pieces->start_line, whole->start_line) << c.text << " in chunks of " << chunk;
      EXPECT_EQ(pieces->score, whole->score) << c.text << " in chunks of " << chunk;
      EXPECT_EQ(pieces->snippet, whole->snippet) << c.text << " in chunks of " << chunk;
    }
  }
  // "aa" occurs twice without overlap in "aaaaa", giving 1 + 0.05.
  EXPECT_DOUBLE_EQ(SearchLines(MarkdownLines("aaaaa"), {"aa"}, 1)->score, 1.05);
}

// However long, a line is searched to its end, and a snippet shows each of
// its lines up to a third of kMaxShownBytes (context 1), in whole characters.
TEST(BestLineFinderTest, LongLinesAreSearchedWholeAndShownInPart) {
  // 87,381: odd, so a two-byte character straddles the cut of the third line.
  const size_t share = fennix::fileprovider::kMaxShownBytes / 3;
  const std::string before(300000, 'a');
  const std::string hit = std::string(200000, 'e') + "\u00e9" + std::string(200000, 'e') + " kiwi";
  std::string text = before + "\n" + hit + "\n";
  for (int i = 0; i < 50000; ++i) text += "\u00e9";
  text += "\nafter";
  BestLineFinder finder(TokenizeTerms("KIWI"), 1);
  // 65,536-byte chunks hand each long line over in several pieces.
  ASSERT_TRUE(VisitMarkdownLines(TextSource(text, 65536), finder).ok());
  std::optional<SearchResult> got = finder.Result();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->start_line, 2);
  EXPECT_EQ(got->score, 1.0);
  std::string third;
  for (size_t i = 0; i < share / 2; ++i) third += "\u00e9";
  // Compared as a truth value: a diff of texts this long would take gtest ages.
  EXPECT_TRUE(got->snippet == before.substr(0, share) + " ...[line cut]\n" + hit.substr(0, share) + " ...[line cut]\n" +
                                  third + " ...[line cut]")
      << got->snippet.size() << " bytes: " << got->snippet.substr(0, 100) << "..."
      << got->snippet.substr(got->snippet.size() - 100);
}

TEST(SortResultsTest, ScoreThenPriorityThenNewerArchive) {
  std::vector<SearchResult> results = {
      {.path = "session/s/archive/20240101.jsonl",
       .start_line = 1,
       .score = 1,
       .source_priority = 1,
       .sort_key = "session/s/archive/20240101.jsonl"},
      {.path = "session/s/archive/20240102.jsonl",
       .start_line = 1,
       .score = 1,
       .source_priority = 1,
       .sort_key = "session/s/archive/20240102.jsonl"},
      {.path = "MEMORY.md", .start_line = 9, .score = 1, .source_priority = 2},
      {.path = "session/s/archive/20230101.jsonl",
       .start_line = 1,
       .score = 1.5,
       .source_priority = 1,
       .sort_key = "session/s/archive/20230101.jsonl"},
  };
  // 20230101 leads on its higher score though its name is oldest; at score 1 MEMORY.md wins on
  // priority, and of the two archives the greater key, 20240102, comes first.
  SortResults(results);
  std::vector<std::string> paths;
  for (const SearchResult& r : results) paths.push_back(r.path);
  EXPECT_THAT(paths, ElementsAre("session/s/archive/20230101.jsonl", "MEMORY.md", "session/s/archive/20240102.jsonl",
                                 "session/s/archive/20240101.jsonl"));
}

TEST(FormatResultsTest, BlocksSeparatedByABlankLine) {
  EXPECT_EQ(FormatResults({}), "No memory matches found.");
  // 0.125 prints as 0.12, and the blank line after the last block is trimmed.
  EXPECT_EQ(FormatResults({{.path = "MEMORY.md", .snippet = "a\nb", .start_line = 2, .score = 1.1},
                           {.path = "x.jsonl", .snippet = "3 | user | c", .start_line = 3, .score = 0.125}}),
            "Source: MEMORY.md#2 (score=1.10)\na\nb\n\nSource: x.jsonl#3 (score=0.12)\n3 | user | c");
}

TEST(IsNotExistTest, CodesAndTexts) {
  EXPECT_TRUE(IsNotExist(platform::Error::FromErrno(ENOENT, "open /x")));
  // Plain texts match in any case; EACCES is neither the not-found code nor a matching text.
  EXPECT_TRUE(IsNotExist(platform::Error("File Not Found")));
  EXPECT_TRUE(IsNotExist(platform::Error("archive does not exist")));
  EXPECT_FALSE(IsNotExist(platform::Error::FromErrno(EACCES, "open /x")));
}

class SearchMemoryTest : public ::testing::Test {
 protected:
  SearchMemoryTest() : files_(fennix::fileprovider::PermissionModel{dir_.path(), {dir_.path()}, {dir_.path()}}) {}

  platform::Result<std::vector<SearchResult>> Search(std::string_view query, std::string_view archive = kArchive,
                                                     int64_t max_results = 6) {
    // Context is fixed at 1, and the query goes through TokenizeTerms as the search tool does.
    return SearchMemory(files_, archive, TokenizeTerms(query), {.max_results = max_results, .context_lines = 1});
  }

  static constexpr std::string_view kArchive = "session/s1/archive";
  platform::testing::TempDir dir_;
  fennix::fileprovider::LocalFileProvider files_;
};

TEST_F(SearchMemoryTest, NothingStoredIsNoMatchAndNoError) {
  // Neither MEMORY.md nor the archive folder exists yet, which is no error.
  auto results = Search("anything");
  ASSERT_TRUE(results.ok()) << results.error().text();
  EXPECT_TRUE(results->empty());
  // A blank memory file holds no term, so there is still no result.
  dir_.WriteFile("MEMORY.md", " \n\n");
  results = Search("anything");
  ASSERT_TRUE(results.ok()) << results.error().text();
  EXPECT_TRUE(results->empty());
}

TEST_F(SearchMemoryTest, MemoryFirstThenNewestDaysUpToTheLimit) {
  dir_.WriteFile("MEMORY.md", "# Notes\nproject kiwi\n");
  for (std::string day : {"20240101", "20240102", "20240103"}) {
    dir_.WriteFile(std::string(kArchive) + "/" + day + ".jsonl", ArchiveLine("about kiwi " + day));
  }
  dir_.WriteFile(std::string(kArchive) + "/notes.txt", "kiwi");
  // notes.txt is skipped for its extension, while the upper-case ".JSONL" file is searched.
  dir_.WriteFile(std::string(kArchive) + "/20231231.JSONL", ArchiveLine("kiwi upper-case extension"));

  auto results = Search("KIWI", kArchive, 3);
  ASSERT_TRUE(results.ok()) << results.error().text();
  std::vector<std::string> paths;
  for (const SearchResult& r : *results) paths.push_back(r.path);
  // All four hits score 1.0: MEMORY.md leads on priority, then the newest days, and a limit of 3
  // drops the rest.
  EXPECT_THAT(paths,
              ElementsAre("MEMORY.md", "session/s1/archive/20240103.jsonl", "session/s1/archive/20240102.jsonl"));
  // Archive lines are shown as "<number> | <role> | <text>".
  EXPECT_EQ((*results)[1].snippet, "1 | user | about kiwi 20240103");

  auto all = Search("kiwi", kArchive, 10);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 5u);
  // MEMORY.md plus four transcripts; 20231231 has the smallest key, so it sorts last.
  EXPECT_EQ(all->back().path, "session/s1/archive/20231231.JSONL");
}

TEST_F(SearchMemoryTest, ArchiveIgnoredWithoutDirectoryAndMissingDirectoryIsFine) {
  dir_.WriteFile(std::string(kArchive) + "/20240101.jsonl", ArchiveLine("kiwi"));
  // An empty archive folder argument skips the archive even though a matching file exists.
  auto without = Search("kiwi", "");
  ASSERT_TRUE(without.ok());
  EXPECT_TRUE(without->empty());
  auto missing = Search("kiwi", "session/other/archive");
  ASSERT_TRUE(missing.ok()) << missing.error().text();
  EXPECT_TRUE(missing->empty());
}

TEST_F(SearchMemoryTest, MalformedArchiveLineFailsWithItsPath) {
  dir_.WriteFile(std::string(kArchive) + "/20240101.jsonl", ArchiveLine("kiwi") + "{broken\n");
  auto results = Search("kiwi");
  ASSERT_FALSE(results.ok());
  EXPECT_THAT(results.error().text(), HasSubstr("session/s1/archive/20240101.jsonl: parse archive line 2: "));
}

TEST_F(SearchMemoryTest, UnreadableMemoryFileFailsTheSearch) {
  // A folder named MEMORY.md makes reading fail with an error that is not a not-exist one, so the
  // search fails instead of finding nothing.
  dir_.WriteFile("MEMORY.md/inner", "a folder where the file should be");
  auto results = Search("kiwi");
  ASSERT_FALSE(results.ok());
  EXPECT_THAT(results.error().text(), HasSubstr("is a directory"));
}

}  // namespace
}  // namespace kelvar::middleware::memory_tool
