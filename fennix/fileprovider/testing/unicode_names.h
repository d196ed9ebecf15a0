// -----------------------------------------------------------------------------
// File: unicode_names.h
// -----------------------------------------------------------------------------
//
// Test helpers of the file provider: names in the two Unicode forms that
// file systems store differently, for tests of names that must match either
// way and be created as written.
//
// Example:
//
//   dir.WriteFile(std::string(kNfd) + ".txt", "x");
//   EXPECT_TRUE(files.Read(std::string(kNfc) + ".txt").ok());
//
// For tests only.

#ifndef FENNIX_FILEPROVIDER_TESTING_UNICODE_NAMES_H_
#define FENNIX_FILEPROVIDER_TESTING_UNICODE_NAMES_H_

namespace fennix::fileprovider::testing {

inline constexpr char kNfc[] = "caf\xC3\xA9";   // "café", composed
inline constexpr char kNfd[] = "cafe\xCC\x81";  // "café", decomposed

// Names of several scripts in both forms (UTF-8 from \u escapes); the last
// has one form only.
struct FormPair {
  const char* what;
  const char* nfc;
  const char* nfd;
};
inline constexpr FormPair kFormPairs[] = {
    {"accent at the end", kNfc, kNfd},
    {"accent inside", "donn\u00E9es", "donne\u0301es"},
    {"Hangul", "\uD55C\uAE00", "\u1112\u1161\u11AB\u1100\u1173\u11AF"},
    {"kana with voicing marks", "\u30C0\u30A6\u30F3\u30ED\u30FC\u30C9",
     "\u30BF\u3099\u30A6\u30F3\u30ED\u30FC\u30C8\u3099"},
    {"CJK, one form", "\u4E2D\u6587", "\u4E2D\u6587"},
};

}  // namespace fennix::fileprovider::testing

#endif  // FENNIX_FILEPROVIDER_TESTING_UNICODE_NAMES_H_
