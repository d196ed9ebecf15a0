// -----------------------------------------------------------------------------
// File: unicode_names.h
// -----------------------------------------------------------------------------
//
// Test helpers of the file provider: one name in the two Unicode forms that
// file systems store differently, for tests of names that must match either
// way.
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

}  // namespace fennix::fileprovider::testing

#endif  // FENNIX_FILEPROVIDER_TESTING_UNICODE_NAMES_H_
