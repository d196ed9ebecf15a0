#include "orvel-cli/errcode/errcode.h"

#include <gtest/gtest.h>

namespace orvel::errcode {
namespace {

TEST(CodedErrorTest, TextWithAndWithoutCause) {
  EXPECT_EQ(Make(kNetTimeout, "request failed", platform::Error("dial tcp: refused")).text(),
            "[NET_TIMEOUT] request failed: dial tcp: refused");
  EXPECT_EQ(Make(kNetTimeout, "request failed").text(), "[NET_TIMEOUT] request failed");
}

TEST(CodedErrorTest, FirstCodedErrorAlongTheChainDecides) {
  platform::Error expired = Make(kAuthTokenExpired, "api error code=40001 msg=expired");
  EXPECT_TRUE(HasCode(platform::Wrap("post data", expired), kAuthTokenExpired));

  // An outer coded error hides the inner one from the test.
  platform::Error outer = Make(kNetApiError, "outer", expired);
  EXPECT_FALSE(HasCode(outer, kAuthTokenExpired));
  EXPECT_TRUE(HasCode(outer, kNetApiError));

  // Platform codes in the chain are not coded errors.
  EXPECT_FALSE(FirstCode(platform::Error("context canceled", platform::kCanceled)).has_value());
}

TEST(NotFoundErrorTest, PrintBracketedButAreNoCodedErrors) {
  struct Case {
    platform::Error error;
    const char* text;
    Code code;
  };
  const Case cases[] = {
      {CloudNotFound("azure"), "[CFG_CLOUD_NOT_FOUND] cloud 不存在: azure", kCfgCloudNotFound},
      {EnvNotFound("dev"), "[CFG_ENV_NOT_FOUND] env 不存在: dev", kCfgEnvNotFound},
      {MerchantNotFound("42"), "[CFG_MERCHANT_NOT_FOUND] merchant 不存在: 42", kCfgMerchantNotFound},
      {ProjectNotFound("7"), "[CFG_PROJECT_NOT_FOUND] project 不存在: 7", kCfgProjectNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_TRUE(c.error.Is(c.code));
    EXPECT_FALSE(FirstCode(platform::Wrap("ctx", c.error)).has_value()) << c.text;
  }
}

}  // namespace
}  // namespace orvel::errcode
