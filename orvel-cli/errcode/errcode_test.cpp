/*
 * Checks the text of coded errors, which coded error along a chain FirstCode and HasCode report,
 * that not-found errors stay invisible to them, and how CodeFirst reorders a shown text.
 */
#include "orvel-cli/errcode/errcode.h"

#include <gtest/gtest.h>

namespace orvel::errcode {
namespace {

// With a cause, its text follows after ": "; without one, no separator is added.
TEST(CodedErrorTest, TextWithAndWithoutCause) {
  EXPECT_EQ(Make(kNetTimeout, "request failed", platform::Error("dial tcp: refused")).text(),
            "[NET_TIMEOUT] request failed: dial tcp: refused");
  EXPECT_EQ(Make(kNetTimeout, "request failed").text(), "[NET_TIMEOUT] request failed");
}

TEST(CodedErrorTest, FirstCodedErrorAlongTheChainDecides) {
  platform::Error expired = Make(kAuthTokenExpired, "api error code=40001 msg=expired");
  // The Wrap layer carries no code, so the search goes through it and reaches the expired error.
  EXPECT_TRUE(HasCode(platform::Wrap("post data", expired), kAuthTokenExpired));

  // An outer coded error hides the inner one from the test.
  platform::Error outer = Make(kNetApiError, "outer", expired);
  // Only the first coded error counts, so the inner expired code is hidden behind the outer API
  // error.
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
    // The extra "ctx" layer makes the search walk past a layer with no code, and it still finds
    // nothing, because not-found codes are outside kCodedErrorCodes.
    EXPECT_FALSE(FirstCode(platform::Wrap("ctx", c.error)).has_value()) << c.text;
  }
}

// Errors start with their code, whatever context a caller put before it;
// texts that already do, and errors without a code, are left as they are.
TEST(CodeFirstTest, TheCodeLeadsTheContextFollows) {
  // Its own text already starts with its code and also holds a second, nested code later on.
  const platform::Error refused =
      platform::Error("[AUTH_REFRESH_FAILED] token 续期失败: [NET_API_ERROR] method=POST host=h path=/r HTTP 400: nope",
                      kAuthRefreshFailed);
  const platform::Error link = Make(kIoWriteFailed, "skill 目录是符号链接，拒绝读写: /p/.claude");
  struct Case {
    const char* name;
    platform::Error error;
    std::string shown;
  };
  // Only the first ": [CODE] " found is moved, so the later [NET_API_ERROR] stays in place, and
  // "a: b" moves as one context. A chain with no code leaves the text alone even when it contains
  // a bracketed code.
  const Case cases[] = {
      {"data field", platform::Wrap("st_role_id", refused),
       "[AUTH_REFRESH_FAILED] st_role_id: token 续期失败: [NET_API_ERROR] method=POST host=h path=/r HTTP 400: nope"},
      {"api path", platform::Wrap("dashboard/list", Make(kNetApiError, "api error code=5 msg=busy")),
       "[NET_API_ERROR] dashboard/list: api error code=5 msg=busy"},
      {"skill listing", platform::Wrap("list claude", link),
       "[IO_WRITE_FAILED] list claude: skill 目录是符号链接，拒绝读写: /p/.claude"},
      {"two contexts",
       platform::Wrap("a", platform::Wrap("b", Make(kNetTimeout, "request failed", platform::Error("x")))),
       "[NET_TIMEOUT] a: b: request failed: x"},
      {"not-found error", platform::Wrap("resolve", MerchantNotFound("42")),
       "[CFG_MERCHANT_NOT_FOUND] resolve: merchant 不存在: 42"},
      {"an empty layer adds no context", platform::Wrap("", link),
       "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: /p/.claude"},
      {"code first already", refused, refused.text()},
      {"inner code of a coded error stays", Make(kAuthTokenExpired, "x", Make(kNetTimeout, "y")),
       "[AUTH_TOKEN_EXPIRED] x: [NET_TIMEOUT] y"},
      {"usage error", platform::Error("unknown flag: --bogus"), "unknown flag: --bogus"},
      {"uncoded with a bracket in outside text",
       platform::Wrap("read response", platform::Error("body: [NET_TIMEOUT] echoed")),
       "read response: body: [NET_TIMEOUT] echoed"},
  };
  // Each case passes the error's own text, so CodeFirst sees that text exactly as it was built.
  for (const Case& c : cases) EXPECT_EQ(CodeFirst(c.error, c.error.text()), c.shown) << c.name;
}

// The text is reordered as shown (masked before it is cut), not rebuilt from
// the chain.
TEST(CodeFirstTest, WorksOnTheShownText) {
  // The given text differs from e.text() because it is masked. CodeFirst takes only the code from
  // the chain and rearranges the text it was given.
  platform::Error e = platform::Wrap("st_role_id", Make(kNetApiError, "api error msg=tok-123456"));
  EXPECT_EQ(CodeFirst(e, "st_role_id: [NET_API_ERROR] api error msg=***"),
            "[NET_API_ERROR] st_role_id: api error msg=***");
}

}  // namespace
}  // namespace orvel::errcode
