#include "platform/fs/temp_name.h"

#include <gtest/gtest.h>

namespace platform::fs {
namespace {

TEST(IsTempNameTest, PrefixThenSixLettersOrDigits) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {
      {".a.tmp-a1B2c3", true},   {".a.tmp-000000", true},
      {".a.tmp-ZZZZZZ", true},   {".a.tmp-a1B2c", false},  // five
      {".a.tmp-a1B2c3d", false},                           // seven
      {".a.tmp-", false},        {".a.tmp-a1B2-3", false},
      {".a.tmp-a1B2_3", false},  {".a.tmp-a1B2.3", false},
      {".a.tmp-a1B2 3", false},  {".a.tmp-\xc3\xa9\xc3\xa9\xc3\xa9", false},  // bytes above ASCII
      {".b.tmp-a1B2c3", false},                                               // another prefix
      {"a.tmp-a1B2c3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTempName(c.name, ".a.tmp-"), c.want) << c.name;
}

}  // namespace
}  // namespace platform::fs
