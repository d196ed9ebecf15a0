/*
 * Table test of PathListEntries: empty pieces from leading, doubled or trailing colons vanish,
 * while spaces, "~" and "." pass through untouched.
 */
#include "lumora-doctor/src/lookup/path_util.h"

#include <gtest/gtest.h>

namespace lumora_doctor::lookup {
namespace {

TEST(PathListEntriesTest, PiecesBetweenColonsWithoutEmptyOnes) {
  const struct {
    const char* list;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {":", {}},
      {"/bin", {"/bin"}},
      {"/bin:/usr/bin", {"/bin", "/usr/bin"}},
      {"::/bin::/usr/bin:", {"/bin", "/usr/bin"}},
      {"a b:~/x:.", {"a b", "~/x", "."}},
  };
  // Quoting the input keeps an empty list visible in a failure.
  for (const auto& c : cases) EXPECT_EQ(PathListEntries(c.list), c.want) << '"' << c.list << '"';
}

}  // namespace
}  // namespace lumora_doctor::lookup
