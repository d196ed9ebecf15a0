#include "platform/text/known_secrets.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/text/base64.h"

namespace platform::text {
namespace {

constexpr std::string_view kToken = "AT_secret/tok+access-01";

KnownSecrets TokenSecrets() {
  KnownSecrets secrets("***", 6);
  secrets.Add(kToken);
  return secrets;
}

TEST(KnownSecretsTest, FindsTheValueInEveryForm) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const std::string b64 = Base64Encode(std::string(kToken));
  const Case cases[] = {
      {"as it is", "token AT_secret/tok+access-01 end", "token *** end"},
      {"json slash escape", R"({"t":"AT_secret\/tok+access-01"})", R"({"t":"***"})"},
      {"json unicode escapes", R"("AT\u005fsecret\u002ftok\u002baccess-01")", R"("***")"},
      {"json upper-case hex", R"("AT\u005Fsecret\u002Ftok+access-01")", R"("***")"},
      {"json nested twice", R"({"body":"{\"t\":\"AT_secret\\\/tok+access-01\"}"})", R"({"body":"{\"t\":\"***\"}"})"},
      {"json nested unicode", R"("AT_secret\\\\u002ftok+access-01")", R"("***")"},
      {"percent-encoded", "?t=AT_secret%2Ftok%2Baccess-01&x=1", "?t=***&x=1"},
      {"percent lower-case and mixed", "AT%5fsecret%2ftok+access%2D01", "***"},
      {"base64", "auth: " + b64, "auth: ***" + b64.substr(b64.size() - 2)},
      {"split across lines", "AT_secret/tok\n+access-01 tail", "***\n tail"},
      {"split with crlf", "AT_secret/\r\ntok+access-01", "***\r\n"},
      {"twice", "AT_secret/tok+access-01 AT_secret/tok+access-01", "*** ***"},
      {"prefix only", "AT_secret/tok+access-0 AT_secret/", "AT_secret/tok+access-0 AT_secret/"},
      {"unrelated escapes", R"(\\\\ \u0041 %41 \n)", R"(\\\\ \u0041 %41 \n)"},
  };
  const KnownSecrets secrets = TokenSecrets();
  for (const Case& c : cases) EXPECT_EQ(secrets.Mask(c.text), c.want) << c.name;
}

TEST(KnownSecretsTest, Base64AtEveryAlignmentAndInTheUrlAlphabet) {
  const KnownSecrets secrets = TokenSecrets();
  for (const std::string& prefix : {std::string(), std::string("u"), std::string("us")}) {
    const std::string plain = prefix + "user:" + std::string(kToken) + " end";
    for (const std::string& encoded : {Base64Encode(plain), Base64UrlEncode(plain)}) {
      const std::string masked = secrets.Mask(encoded);
      EXPECT_NE(masked.find("***"), std::string::npos) << encoded;
      // What is left of the encoding decodes to nothing of the token.
      EXPECT_LT(masked.size(), encoded.size()) << encoded;
    }
  }
}

// A writer cuts only after bytes MayHold refuses, so every byte of every
// form must be one it admits.
TEST(KnownSecretsTest, MayHoldAdmitsEveryByteOfEveryForm) {
  const KnownSecrets secrets = TokenSecrets();
  const std::string token(kToken);
  const std::string forms[] = {token, R"(AT\u005Fsecret\\\/tok%2baccess-01)", "AT_secret/\r\ntok+access-01",
                               Base64Encode("x" + token), Base64UrlEncode("xy" + token)};
  for (const std::string& form : forms) {
    for (const char c : form) EXPECT_TRUE(secrets.MayHold(c)) << form << ": '" << c << "'";
  }
  for (const char c : std::string_view(" \",:{}<>=&?!\t\x01")) EXPECT_FALSE(secrets.MayHold(c)) << int{c};
  for (int c = 0; c < 256; ++c) EXPECT_FALSE(KnownSecrets("***", 6).MayHold(static_cast<char>(c))) << c;
}

TEST(KnownSecretsTest, LongerValuesWinAndShortOnesAreIgnored) {
  KnownSecrets secrets("(redacted)", 8);
  secrets.Add("short");  // under the minimum
  secrets.Add("abcdefgh");
  secrets.Add("abcdefgh-and-more");
  secrets.Add("abcdefgh");  // known already
  EXPECT_EQ(secrets.values().size(), 2u);
  EXPECT_EQ(secrets.Mask("short abcdefgh-and-more abcdefgh"), "short (redacted) (redacted)");
}

TEST(KnownSecretsTest, ValuesBeyondTheBasicPlaneAndInvalidBytes) {
  KnownSecrets secrets("***", 6);
  secrets.Add("key\U0001F600key");
  secrets.Add("bad\xff\xfe-bytes");
  EXPECT_EQ(secrets.Mask(R"(x "key\ud83d\ude00key" y)"), R"(x "***" y)");
  EXPECT_EQ(secrets.Mask("x key\U0001F600key y"), "x *** y");
  EXPECT_EQ(secrets.Mask("x bad\xff\xfe-bytes y"), "x *** y");
  EXPECT_EQ(secrets.Mask("x bad%FF%fe-bytes y"), "x *** y");
}

TEST(KnownSecretsTest, TextWithoutSecretsComesBackUnchanged) {
  const KnownSecrets empty("***", 6);
  EXPECT_EQ(empty.Mask("AT_secret/tok+access-01"), "AT_secret/tok+access-01");
  const KnownSecrets secrets = TokenSecrets();
  const std::string text = std::string("line one\nline two \\\\\\ %% %2 \\u12") + std::string(3, '\0') + "\xff";
  EXPECT_EQ(secrets.Mask(text), text);
  EXPECT_EQ(secrets.Mask(std::string(100000, '\\')), std::string(100000, '\\'));
  EXPECT_EQ(secrets.Mask(""), "");
}

}  // namespace
}  // namespace platform::text
