/*
 * Table test of NormalizeRelativeSubpath under the label "memory_get.path". Each case gives an
 * input and either the expected cleaned path or the exact error text, which quotes the input as it
 * was passed.
 */
#include "kelvar/memory/subpath.h"

#include <gtest/gtest.h>

namespace kelvar::memory {
namespace {

TEST(NormalizeRelativeSubpathTest, Table) {
  struct Case {
    std::string path, want, error;
  } cases[] = {
      {"", "", ""},
      {" . ", "", ""},
      {"a/..", "", ""},
      {" MEMORY.md ", "MEMORY.md", ""},
      {"session//s1/archive/../archive/20240101.jsonl", "session/s1/archive/20240101.jsonl", ""},
      {"/etc", "", "memory_get.path must be relative: /etc"},
      {"..", "", "memory_get.path escapes workspace: .."},
      {"a/../../x", "", "memory_get.path escapes workspace: a/../../x"},
  };
  for (const Case& c : cases) {
    auto got = NormalizeRelativeSubpath("memory_get.path", c.path);
    if (c.error.empty()) {
      // ASSERT ends the whole test at the first unexpected failure, so *got is never read from an
      // error result. The printed error text shows why the case failed.
      ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().text();
      EXPECT_EQ(*got, c.want) << c.path;
    } else {
      ASSERT_FALSE(got.ok()) << c.path;
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace kelvar::memory
