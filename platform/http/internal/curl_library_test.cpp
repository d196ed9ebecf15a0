#include "platform/http/internal/curl_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/http/error_kind.h"

namespace platform::http::internal {
namespace {

using ::testing::HasSubstr;

constexpr char kAbsent[] = "libcurl-absent-for-test.so.4";
constexpr char kAbsentText[] =
    "http: load libcurl: libcurl-absent-for-test.so.4: cannot open shared object file: No such file or directory";

TEST(OpenCurlLibraryTest, FailuresNameTheCause) {
  auto absent = OpenCurlLibrary(kAbsent);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().text(), kAbsentText);

  // A library that is not libcurl: the first missing function is named.
  auto other = OpenCurlLibrary("libc.so.6");
  ASSERT_FALSE(other.ok());
  EXPECT_THAT(other.error().text(), HasSubstr("http: load libcurl: "));
  EXPECT_THAT(other.error().text(), HasSubstr("undefined symbol: curl_global_init"));
}

TEST(OpenCurlLibraryTest, SystemLibcurlHasEveryFunction) {
  auto curl = OpenCurlLibrary(kCurlLibraryFile);
  ASSERT_TRUE(curl.ok()) << curl.error().text();
#define EXPECT_RESOLVED(name) EXPECT_NE(curl->name, nullptr) << "curl_" #name;
  PLATFORM_HTTP_CURL_FUNCTIONS(EXPECT_RESOLVED)
#undef EXPECT_RESOLVED
}

// Decides the process's library, so no other test of this binary may send a
// request before it.
TEST(LoadCurlTest, WithoutLibcurlEveryRequestFailsWithKindOther) {
  auto first = LoadCurl(kAbsent);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().text(), kAbsentText);
  // The first call decided: the real file is not tried again.
  auto again = LoadCurl();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), kAbsentText);

  Client client;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto response = client.Do(cancel::Background(), Request{.url = "http://127.0.0.1:9/x"});
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().text(), std::string("GET \"http://127.0.0.1:9/x\": ") + kAbsentText);
    EXPECT_EQ(ErrorKind(response.error()), "other");
  }
  auto stream = client.Open(cancel::Background(), Request{.method = "POST", .url = "https://example.test/"});
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().text(), std::string("POST \"https://example.test/\": ") + kAbsentText);
  EXPECT_TRUE(stream.error().Is(kErrOther));
}

}  // namespace
}  // namespace platform::http::internal
