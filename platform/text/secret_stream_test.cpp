/*
 * Checks that a stream masks pieces exactly as Mask masks their concatenation, first over
 * hand-picked cuts through values, escapes, references and line breaks, then over random cuts of
 * texts built from form fragments. It also checks that endless output always holding a form's
 * start is passed on with a bounded tail held back, and that Finish ends one text so the next Feed
 * starts afresh.
 */
#include "platform/text/secret_stream.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::text {
namespace {

// Two values under the mask "***": one with '/', '+' and '-' that the cases spell through escapes,
// and one of a repeated pair whose occurrences overlap.
KnownSecrets Secrets() {
  KnownSecrets secrets("***", 6);
  secrets.Add("AT_secret/tok+access-01");
  secrets.Add("abababab");
  return secrets;
}

std::string Streamed(const KnownSecrets& secrets, const std::vector<std::string_view>& pieces) {
  SecretStream stream(secrets);
  std::string out;
  for (const std::string_view piece : pieces) out += stream.Feed(piece);
  return out + stream.Finish();
}

TEST(SecretStreamTest, PiecesMaskAsTheWholeText) {
  struct Case {
    const char* name;
    std::vector<std::string_view> pieces;
    std::string want;
  };
  // In "byte by byte" the ten bytes hold occurrences at 0 and 2; the leftmost, [0, 8), is masked
  // first, the one at 2 starts inside it and is dropped, leaving "ab". In "cut after a line break"
  // the indentation goes with the occurrence and only its break follows the mask.
  const Case cases[] = {
      {"one piece", {"x AT_secret/tok+access-01 y"}, "x *** y"},
      {"cut inside the value", {"x AT_secret/to", "k+access-01 y"}, "x *** y"},
      {"cut inside a nested escape", {R"(x AT_secret\\)", R"(\/tok+access-01 y)"}, "x *** y"},
      {"cut inside a percent escape", {"x AT_secret%2", "Ftok+access-01 y"}, "x *** y"},
      {"cut inside a reference", {"x AT_secret&#x", "2F;tok+access-01 y"}, "x *** y"},
      {"cut after a line break", {"x AT_secret/tok\n", "  +access-01 y"}, "x ***\n y"},
      {"cut between cr and lf", {"x AT_secret/tok\r", "\n+access-01"}, "x ***\r\n"},
      {"byte by byte", {"a", "b", "a", "b", "a", "b", "a", "b", "a", "b"}, "***ab"},
      {"a longer value from the same start", {"abababab", "-not", " AT_secret/tok+access-01"}, "***-not ***"},
      {"empty pieces", {"", "AT_secret/tok+access-01", ""}, "***"},
      {"a prefix at the end", {"AT_secret/tok+acc"}, "AT_secret/tok+acc"},
      {"nothing", {}, ""},
  };
  const KnownSecrets secrets = Secrets();
  for (const Case& c : cases) {
    std::string whole;
    for (const std::string_view piece : c.pieces) whole += piece;
    EXPECT_EQ(secrets.Mask(whole), c.want) << c.name;
    EXPECT_EQ(Streamed(secrets, c.pieces), c.want) << c.name;
  }
}

// Texts built from pieces of forms, cut at random places: the stream must
// give Mask's text for every cut.
TEST(SecretStreamTest, RandomCutsOfRandomTextsMaskAsTheWhole) {
  const KnownSecrets secrets = Secrets();
  const std::string_view fragments[] = {"AT_secret", "/",         "\\/", "\\\\\\/", "%2F", "%252F", "&#47;", "&sol;",
                                        "tok+",      "access-01", "\n",  "\r\n",    "  ",  "\\n",   "ab",    "abab",
                                        "\\",        "%",         "&",   "\\u00",   "41",  "5F",    "x",     "\\u0061"};
  // A fixed seed draws the same texts and cuts on every run.
  std::mt19937 random(20261215);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int parts = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < parts; ++i) text += fragments[random() % std::size(fragments)];
    std::vector<std::string_view> pieces;
    for (size_t from = 0; from < text.size();) {
      // Sizes 0 to 5, so empty pieces and cuts inside every escape come up.
      const size_t size = std::min<size_t>(text.size() - from, random() % 6);
      pieces.push_back(std::string_view(text).substr(from, size));
      from += size;
    }
    ASSERT_EQ(Streamed(secrets, pieces), secrets.Mask(text)) << text;
  }
}

// Endless output in which a form may always be starting must still come out
// as it goes: the stream holds back at most LongestForm bytes.
TEST(SecretStreamTest, HoldsBackABoundedTail) {
  const KnownSecrets secrets = Secrets();
  // With values the bound is above zero; with none there is nothing to hold back.
  ASSERT_GT(secrets.LongestForm(), 0u);
  EXPECT_EQ(KnownSecrets("***", 6).LongestForm(), 0u);
  SecretStream stream(secrets);
  size_t fed = 0;
  size_t out = 0;
  for (int i = 0; i < 20000; ++i) {
    // Each piece ends in the start of a form ("AT_secret/", nested escapes,
    // a break and indentation) and begins by breaking it off.
    const std::string piece = "AT_secret\\\\\\/tok\n    +acc" + std::string(i % 7, '\\');
    fed += piece.size();
    out += stream.Feed(piece).size();
    // fed - out is what the stream still holds back.
    ASSERT_LE(fed - out, secrets.LongestForm()) << "after " << i + 1 << " pieces";
  }
  out += stream.Finish().size();
  // The totals match, as no piece completes a form and nothing is masked.
  EXPECT_EQ(out, fed);
}

TEST(SecretStreamTest, FinishStartsANewText) {
  const KnownSecrets secrets = Secrets();
  SecretStream stream(secrets);
  EXPECT_EQ(stream.Feed("AT_secret/tok"), "");
  // Finish passes the unfinished prefix on as it is, so the next Feed cannot complete it.
  EXPECT_EQ(stream.Finish(), "AT_secret/tok");
  EXPECT_EQ(stream.Feed("+access-01 "), "+access-01 ");
  EXPECT_EQ(stream.Finish(), "");
  const KnownSecrets none("***", 6);
  SecretStream plain(none);
  // Without values the stream has no scan: Feed passes each piece on at once.
  EXPECT_EQ(plain.Feed("AT_secret/tok"), "AT_secret/tok");
  EXPECT_EQ(plain.Finish(), "");
}

}  // namespace
}  // namespace platform::text
