#include "fennix/fileprovider/line_search.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/text/utf8.h"

namespace fennix::fileprovider {
namespace {

// Pieces of 256 bytes sharing 128: lines of a few hundred bytes reach every
// piece boundary.
constexpr ScanSizes kSmall{.read = 64, .held = 256, .overlap = 128};

// A reader that hands `text` out `chunk` bytes at a time and then fails
// with `error` (0: ends normally).
ReadFn Reader(const std::string& text, size_t chunk = 64, int error = 0) {
  return [text, chunk, error, at = size_t{0}](char* into, size_t size) mutable -> ssize_t {
    if (at == text.size() && error != 0) {
      errno = error;
      return -1;
    }
    const size_t n = std::min({chunk, size, text.size() - at});
    std::memcpy(into, text.data() + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  };
}

std::unique_ptr<const LinePattern> Compiled(std::string_view pattern) {
  auto compiled = LinePattern::Compile(pattern);
  EXPECT_TRUE(compiled.ok()) << pattern;
  return compiled.ok() ? std::move(*compiled) : nullptr;
}

struct Searched {
  std::vector<LineHit> hits;
  std::vector<std::string> texts;  // of the hits, owned
  FileSearch result;
};

Searched Search(const std::string& text, std::string_view pattern, const ScanSizes& sizes = kSmall,
                int read_error = 0) {
  Searched out;
  auto compiled = Compiled(pattern);
  if (!compiled) return out;
  out.result = SearchLines(
      Reader(text, sizes.read - 1, read_error), *compiled,
      [&](const LineHit& hit) {
        out.hits.push_back(hit);
        out.texts.emplace_back(hit.text);
      },
      sizes);
  for (size_t i = 0; i < out.hits.size(); ++i) out.hits[i].text = out.texts[i];
  return out;
}

TEST(LinePatternTest, KnowsWhetherMatchesHaveABound) {
  struct Case {
    const char* pattern;
    bool bounded;
  } cases[] = {
      {"needle", true},    {"x{2,5}y", true},        {"[*+]x", true},  {"\\*\\+", true},      {"a{,3}", true},
      {"(a|bc){3}", true}, {"\\p{Greek}", true},     {"a.*z", false},  {"a+", false},         {"x{2,}", false},
      {"\\Qa\\E", false},  {"(?i)word\\s*=", false}, {"a{ b*", false}, {"(a{2,}){3}", false},
  };
  for (const Case& c : cases) {
    auto compiled = Compiled(c.pattern);
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(compiled->longest_match().has_value(), c.bounded) << c.pattern;
  }
  // The bound is a true one: no match of a bounded pattern is longer.
  auto compiled = Compiled("x{2,5}y|[a-z]{4}");
  ASSERT_TRUE(compiled->longest_match());
  EXPECT_GE(*compiled->longest_match(), 6u);
  EXPECT_EQ(LinePattern::Compile("(").error().text(), "missing ): (");
}

// Lines longer than a piece are matched piece by piece; a match there is a
// match of the line, and for a pattern whose matches fit in the overlap the
// hits are exactly those of matching every line whole. Other patterns may
// miss a match only in a long line, and then say so.
TEST(SearchLinesTest, LongLinesFindWhatWholeLineMatchingFinds) {
  std::vector<std::string> lines;
  const std::string filler = "filler text, x = 17; ";
  for (size_t length : {0, 5, 127, 128, 200, 255, 256, 257, 300, 383, 384, 385, 511, 640, 1100}) {
    std::string base;
    while (base.size() < length) base += filler;
    base.resize(length);
    lines.push_back(base);
    for (const char* word : {"needle 97", "word", "sword"}) {
      for (size_t at : {size_t{0}, size_t{120}, size_t{126}, size_t{127}, size_t{128}, size_t{250}, size_t{254},
                        size_t{255}, size_t{256}, size_t{380}, length > 6 ? length - 6 : 0}) {
        if (at > length) continue;
        lines.push_back(base.substr(0, at) + word + base.substr(at));
      }
    }
  }
  lines.push_back(std::string(600, 'a') + "z");
  lines.push_back("a" + std::string(600, ' ') + "z");
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i % 7 == 3 ? "\r\n" : "\n");
  text += "last word";
  lines.push_back("last word");

  const char* const patterns[] = {
      "needle", "needle 9+7", "^word", "word$", "\\bword\\b", "\\Bord", "^$",   "^f",        "7; $",
      "x = 17", "a.*z",       "a *z",  "zzz",   "(?i)NEEDLE", "^.",     "s?wo", "[a-z]{4} ", "\\d;\\s",
  };
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    RE2 re(pattern);
    std::set<uint64_t> want;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (RE2::PartialMatch(lines[i], re)) want.insert(i + 1);
    }
    Searched got = Search(text, pattern);
    std::set<uint64_t> found;
    for (const LineHit& hit : got.hits) {
      ASSERT_LE(hit.number, lines.size());
      const std::string& line = lines[hit.number - 1];
      found.insert(hit.number);
      EXPECT_EQ(hit.length, line.size());
      EXPECT_EQ(hit.text, line.substr(hit.offset, hit.text.size())) << hit.number;
      if (line.size() < kSmall.held) {
        EXPECT_EQ(hit.text, line);
      }
    }
    EXPECT_TRUE(std::includes(want.begin(), want.end(), found.begin(), found.end())) << "a hit that is no match";
    auto compiled = Compiled(pattern);
    if (compiled->longest_match() && *compiled->longest_match() <= kSmall.overlap) {
      EXPECT_EQ(got.result.incomplete, "");
    }
    if (got.result.incomplete.empty()) {
      EXPECT_EQ(found, want);
    }
  }
  // An "a" and a "z" further apart than the pieces' overlap cannot be seen
  // together; the search says so, and finds them when they are closer.
  const std::string far = "a" + std::string(600, ' ') + "z\n";
  Searched got = Search("short\n" + far, "a *z");
  EXPECT_TRUE(got.hits.empty());
  EXPECT_EQ(got.result.incomplete,
            "line 2 is 602 bytes long and was searched in overlapping pieces of 256 bytes: a match longer than 128 "
            "bytes in it would not be found");
  got = Search("short\n" + std::string(500, ' ') + far, "a *z|zzz");
  EXPECT_EQ(got.result.incomplete.substr(0, 7), "line 2 ");
  got = Search("short\n" + std::string(500, ' ') + "a" + std::string(100, ' ') + "z\n", "a *z");
  EXPECT_EQ(got.hits.size(), 1u);
  EXPECT_EQ(got.result.incomplete, "");
}

// What is shown of a long line is a piece around its first match, cut
// between characters.
TEST(SearchLinesTest, ALongMatchingLineIsShownAsAPieceAroundItsFirstMatch) {
  std::string accents;
  for (int i = 0; i < 400; ++i) accents += "\u00E9";
  const std::string line = accents + "needle" + accents + "needle";
  for (const ScanSizes& sizes : {kSmall, ScanSizes{}}) {
    Searched got = Search(line + "\n", "needle", sizes);
    ASSERT_EQ(got.hits.size(), 1u);
    const LineHit& hit = got.hits[0];
    EXPECT_EQ(hit.length, line.size());
    EXPECT_EQ(hit.text, line.substr(hit.offset, hit.text.size()));
    EXPECT_NE(hit.text.find("needle"), std::string_view::npos);
    EXPECT_LE(hit.offset, accents.size());  // the first match
    EXPECT_TRUE(platform::text::IsValidUtf8(hit.text));
  }

  std::string json = R"({"items":[)";
  while (json.size() < (size_t{5} << 20)) json += R"({"id":1,"name":"item","tags":["a","b"]},)";
  // Wherever the match falls against the pieces, a whole piece is shown.
  for (size_t at : {json.size() / 2, (size_t{3} << 20) - 100, (size_t{3} << 20) + 100, json.size() - 3}) {
    std::string with = json;
    with.insert(at, R"("needle":true,)");
    Searched got = Search(with, "\"needle\"", ScanSizes{});
    ASSERT_EQ(got.hits.size(), 1u) << at;
    const LineHit& hit = got.hits[0];
    EXPECT_EQ(hit.text.size(), kShownPieceBytes) << at;
    EXPECT_EQ(hit.text, with.substr(hit.offset, kShownPieceBytes)) << at;
    EXPECT_LE(hit.offset, at);
    EXPECT_LE(at + 8, hit.offset + kShownPieceBytes);
    if (at == json.size() / 2) {
      EXPECT_EQ(hit.offset, at - 256);
    }
  }
  EXPECT_EQ(FormatHit("data/big.json", LineHit{.number = 1, .text = "abc", .offset = 1000, .length = 5242880}),
            "data/big.json:1:[line cut: only bytes 1001 to 1003 of its 5242880 are shown] abc");
  EXPECT_EQ(FormatHit("a.txt", LineHit{.number = 3, .text = "x = 1", .offset = 0, .length = 5}), "a.txt:3:x = 1");
}

// A file with a NUL among its first 64 KiB matches as one line, as grep
// reports it; a NUL further on leaves a text file.
TEST(SearchLinesTest, BinaryFilesMatchAsAWhole) {
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    std::string text;
    bool binary_match;
    size_t hits;
  } cases[] = {
      {"NUL first, match later", "PACK" + nul + "\x01\x02\nneedle\nneedle\n", true, 0},
      {"match before the NUL", "needle\n" + nul, true, 0},
      {"NUL, no match", "PACK" + nul + "haystack\n", false, 0},
      {"NUL past the first block", std::string(kBinaryProbeBytes, 'x') + nul + "\nneedle\n", false, 1},
      {"text", "needle\nneedle\n", false, 2},
  };
  for (const Case& c : cases) {
    Searched got = Search(c.text, "needle", ScanSizes{});
    EXPECT_EQ(got.result.binary_match, c.binary_match) << c.name;
    EXPECT_EQ(got.hits.size(), c.hits) << c.name;
    EXPECT_EQ(got.result.incomplete, "") << c.name;
  }
  EXPECT_EQ(BinaryFileMatches(".git/objects/pack/pack-1.pack"), "Binary file .git/objects/pack/pack-1.pack matches");
}

TEST(SearchLinesTest, AFailedReadIsReportedWithTheHitsBeforeIt) {
  Searched got = Search("needle one\nneedle two\nneed", "needle", kSmall, EIO);
  ASSERT_EQ(got.hits.size(), 2u);
  EXPECT_EQ(got.result.incomplete, "the search stopped: read after line 2: input/output error");
}

}  // namespace
}  // namespace fennix::fileprovider
