#include "orvel-cli/auth/secret_mask.h"

#include <gtest/gtest.h>

#include "orvel-cli/errcode/errcode.h"

namespace orvel::auth {
namespace {

// Its "+" and "=" also give the percent-encoded case characters to encode, as %2B and %3D.
constexpr char kEscapableToken[] = "eyJ/ab+c=\"x";  // "/" and a quote: the characters JSON escapes

TEST(MaskSecretsTest, EveryFormOfATokenInAText) {
  const struct {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"as it is", std::string("a ") + kEscapableToken + " b", "a *** b"},
      {"slash escaped", R"({"m":"eyJ\/ab+c=\"x"})", R"({"m":"***"})"},
      {"unicode escapes, either case", R"(eyJ\u002fab\u002Bc=\u0022x)", "***"},
      {"every character escaped", R"(\u0065\u0079\u004a\/\u0061\u0062\u002b\u0063\u003d\"\u0078)", "***"},
      {"escaped again inside a JSON string", R"({"data":"{\"t\":\"eyJ\\\/ab+c=\\\"x\"}"})",
       R"({"data":"{\"t\":\"***\"}"})"},
      {"twice, between other text", std::string(kEscapableToken) + "," + kEscapableToken, "***,***"},
      {"a different token is kept", R"(eyJ\/ab+c=\"y)", R"(eyJ\/ab+c=\"y)"},
      {"a broken escape is kept", R"(eyJ\u00/ab+c=\"x)", R"(eyJ\u00/ab+c=\"x)"},
      {"percent-encoded in a link", "https://h/x?t=eyJ%2Fab%2Bc%3D%22x&y=1", "https://h/x?t=***&y=1"},
  };
  for (const auto& c : cases) {
    // Both entry points are held to the same expectations, so every form must be masked by each of
    // them.
    EXPECT_EQ(MaskSecrets(c.text, {kEscapableToken}), c.want) << c.name;
    EXPECT_EQ(MaskSecretList(c.text, {kEscapableToken}), c.want) << c.name;
  }
}

TEST(MaskSecretsTest, CharactersBeyondAsciiAndOverlappingTokens) {
  // U+1F511 is written as a surrogate pair when escaped.
  const std::string token = "k\xC3\xA9y-\xF0\x9F\x94\x91-1";
  EXPECT_EQ(MaskSecrets(R"(k\u00e9y-\ud83d\udd11-1)", {token}), "***");
  EXPECT_EQ(MaskSecrets("[" + token + "]", {token}), "[***]");
  // A token inside a longer one: the longer is masked whole.
  EXPECT_EQ(MaskSecrets("abcdef-123456", {"abcdef", "abcdef-123456"}), "***");
  // Values too short to be credentials are left alone.
  EXPECT_EQ(MaskSecrets("abc abc", {"abc", ""}), "abc abc");
}

TEST(MaskSecretsTest, ErrorsKeepTheirCodes) {
  platform::Error inner = errcode::Make(errcode::kNetApiError, R"(HTTP 400: {"t":"eyJ\/ab+c=\"x"})");
  platform::Error outer = platform::Wrap("token 续期失败", inner);
  platform::Error masked = MaskSecretList(outer, {kEscapableToken});
  // The outer wrap text and the inner code prefix stay as they are; only the escaped token inside
  // the answer body becomes "***".
  EXPECT_EQ(masked.text(), R"(token 续期失败: [NET_API_ERROR] HTTP 400: {"t":"***"})");
  // The code must still be found through the wrap after masking.
  EXPECT_TRUE(errcode::HasCode(masked, errcode::kNetApiError));
}

}  // namespace
}  // namespace orvel::auth
