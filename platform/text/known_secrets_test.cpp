/*
 * Checks KnownSecrets against the forms known_secrets.h lists. Most tests mask one token with
 * "***" and a minimum of 6 and compare exact results. Others probe depth bounds, base64 alignment,
 * non-ASCII and invalid values, periodic input, MayHold and how values are filtered.
 */
#include "platform/text/known_secrets.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/text/base64.h"

namespace platform::text {
namespace {

// Its '_', '/', '+' and '-' all have escaped, percent and reference forms unlike themselves, and
// its 23 bytes clear the minimum of 6.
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
  // The 23 bytes encode to 32 characters. At offset 0 the first 8*23/6 = 30 are the masked core,
  // so the expected text keeps the last two: one that mixes in padding bits, and the '='.
  const std::string b64 = Base64Encode(std::string(kToken));
  // The split cases expect the spanned line break after the mask; "prefix only" and the escape
  // cases expect text that is not the value to stay.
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
      // Escapes met where no form is under way: each is read, not passed over,
      // when it or its bytes open the value.
      {"json escape opens it", R"("\u0041T_secret/tok+access-01")", R"("***")"},
      {"percent escape opens it", "%41T_secret/tok+access-01", "***"},
      {"hex form from a percent escape's bytes", "%041545f7365637265742f746f6b2b6163636573732d3031", "%0***"},
      {"escapes just before it", R"(\n\/%20\u00e9AT_secret/tok+access-01)", R"(\n\/%20\u00e9***)"},
  };
  const KnownSecrets secrets = TokenSecrets();
  for (const Case& c : cases) EXPECT_EQ(secrets.Mask(c.text), c.want) << c.name;
}

TEST(KnownSecretsTest, Base64AtEveryAlignmentAndInTheUrlAlphabet) {
  const KnownSecrets secrets = TokenSecrets();
  // After "user:" the token starts 5, 6 or 7 bytes in, that is at offsets 2, 0 and 1 of a group of
  // three.
  for (const std::string& prefix : {std::string(), std::string("u"), std::string("us")}) {
    const std::string plain = prefix + "user:" + std::string(kToken) + " end";
    for (const std::string& encoded : {Base64Encode(plain), Base64UrlEncode(plain)}) {
      const std::string masked = secrets.Mask(encoded);
      // What stays around the core depends on the alignment, so only a mask and a shorter result
      // are asserted.
      EXPECT_NE(masked.find("***"), std::string::npos) << encoded;
      // What is left of the encoding decodes to nothing of the token.
      EXPECT_LT(masked.size(), encoded.size()) << encoded;
    }
  }
}

// One break, with or without indentation, may fall between two characters, so a blank line between
// them leaves the text as it was; "&sol" without ';' and a lone escaped '&' are left as they are
// too.
TEST(KnownSecretsTest, FindsTheNewerFormsAndTheirMixes) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // In the UTF-16LE case, "\000" stops the NUL from taking the next '0' or '1' as an octal digit,
  // and the 47 bytes (23 two-byte characters and 'x') keep every NUL.
  const Case cases[] = {
      {"lone cr", "AT_secret/tok\r+access-01 end", "***\r end"},
      {"break and indentation", "AT_secret/tok\n    +access-01", "***\n"},
      {"crlf and a tab", "AT_secret/tok\r\n\t+access-01", "***\r\n"},
      {"two breaks end it", "AT_secret/tok\n\n+access-01", "AT_secret/tok\n\n+access-01"},
      {"visible break", R"(AT_secret/tok\n+access-01)", "***"},
      {"visible crlf", R"(AT_secret/tok\r\n+access-01)", "***"},
      {"visible break escaped again", R"("AT_secret/tok\\n+access-01")", R"("***")"},
      {"percent over a json escape", "AT_secret%5C%2Ftok+access-01", "***"},
      {"percent twice", "AT_secret%252Ftok%252Baccess-01", "***"},
      {"percent-encoded break", "AT_secret/tok%0A+access-01", "***"},
      {"decimal reference", "AT_secret&#47;tok&#43;access-01", "***"},
      {"hex reference, zeros and case", "AT_secret&#X002f;tok&#x2B;access-01", "***"},
      {"named references", "AT&lowbar;secret&sol;tok&plus;access&hyphen;01", "***"},
      {"not a reference", "AT_secret&sol tok", "AT_secret&sol tok"},
      // As an HTML-safe JSON writer writes a reference: its '&' escaped.
      {"references, their ampersands json-escaped", R"(AT_secret\u0026#47;tok\u0026plus;access-01)", "***"},
      {"a json-escaped reference opens it", R"("\u0026#x41;T_secret/tok+access-01")", R"("***")"},
      {"a json-escaped ampersand escaped again", R"(AT\\u0026lowbar;secret/tok+access-01)", "***"},
      {"a json-escaped ampersand of no reference", R"(AT_secret\u0026/tok)", R"(AT_secret\u0026/tok)"},
      {"hex lower", "id=41545f7365637265742f746f6b2b6163636573732d3031;", "id=***;"},
      {"hex upper", "41545F7365637265742F746F6B2B6163636573732D3031", "***"},
      {"utf-16le", std::string("A\0T\0_\0s\0e\0c\0r\0e\0t\0/\0t\0o\0k\0+\0a\0c\0c\0e\0s\0s\0-\0000\0001\0x", 47),
       std::string("***x")},
      {"after a backslash that escapes nothing", R"(C:\AT_secret/tok+access-01)", R"(C:\***)"},
      {"after a backslash that starts an escape", R"(\tAT_secret/tok+access-01)", R"(\t***)"},
  };
  const KnownSecrets secrets = TokenSecrets();
  for (const Case& c : cases) EXPECT_EQ(secrets.Mask(c.text), c.want) << c.name;
}

// Forms have bounded depth, so that an occurrence spans a bounded number of
// bytes and a stream can mask as it goes.
TEST(KnownSecretsTest, FormsEndAtTheirDepthBounds) {
  // Each JSON nesting turns n backslashes before an escaped character into 2n+1 (1, 3, 7, 15), and
  // each percent nesting turns "%" into "%25", so each pair holds the deepest form that is masked
  // and the next one, which is not.
  struct Case {
    const char* name;
    std::string text;
    bool masked;
  };
  const Case cases[] = {
      {"fifteen backslashes", "AT_secret" + std::string(15, '\\') + "/tok+access-01", true},
      {"sixteen backslashes", "AT_secret" + std::string(16, '\\') + "/tok+access-01", false},
      {"percent three deep", "AT_secret%25252Ftok+access-01", true},
      {"percent four deep", "AT_secret%2525252Ftok+access-01", false},
      {"32 spaces after a break", "AT_secret/tok\n" + std::string(32, ' ') + "+access-01", true},
      {"33 spaces after a break", "AT_secret/tok\n" + std::string(33, ' ') + "+access-01", false},
  };
  const KnownSecrets secrets = TokenSecrets();
  for (const Case& c : cases) {
    const std::string masked = secrets.Mask(c.text);
    EXPECT_EQ(masked.find("***") != std::string::npos, c.masked) << c.name << ": " << masked;
  }
}

// The u16string holds the character beyond the basic plane as a surrogate pair, and the loop
// writes each code unit low byte first; references and percent-escapes are checked per character
// too.
TEST(KnownSecretsTest, NonAsciiValueInUtf16AndReferences) {
  KnownSecrets secrets("***", 6);
  secrets.Add("cl\u00e9-\U0001F600-key");
  const std::u16string wide = u"cl\u00e9-\U0001F600-key";
  std::string utf16;
  for (const char16_t u : wide) {
    utf16 += static_cast<char>(u & 0xFF);
    utf16 += static_cast<char>(u >> 8);
  }
  EXPECT_EQ(secrets.Mask("<" + utf16 + ">"), "<***>");
  EXPECT_EQ(secrets.Mask("cl&#233;-&#x1F600;-key"), "***");
  EXPECT_EQ(secrets.Mask("cl%C3%A9-%F0%9F%98%80-key"), "***");
}

// A value whose text repeats its period: every failed try must not start
// over, or masking costs the text's size times the value's.
TEST(KnownSecretsTest, PeriodicValueInAPeriodicText) {
  // The value is 4,001 bytes and the text 100,000, so starting over at each failed try would take
  // some 4×10^8 comparisons.
  std::string token;
  for (int i = 0; i < 2000; ++i) token += "ab";
  token += "c";
  KnownSecrets secrets("***", 6);
  secrets.Add(token);
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "ab";
  // The last 4,001 bytes of the second text are the value.
  EXPECT_TRUE(secrets.Mask(text + "x" + token) == text + "x***");
  EXPECT_TRUE(secrets.Mask(text + "c") == text.substr(0, text.size() - 4000) + "***");
}

// A writer cuts only after bytes MayHold refuses, so every byte of every
// form must be one it admits.
TEST(KnownSecretsTest, MayHoldAdmitsEveryByteOfEveryForm) {
  const KnownSecrets secrets = TokenSecrets();
  const std::string token(kToken);
  // The entries mix forms within one entry, and the last two put the token in base64 at offsets 1
  // and 2, in both alphabets.
  const std::string forms[] = {token,
                               R"(AT\u005Fsecret\\\/tok%2baccess-01)",
                               "AT_secret/\r\n \ttok+access-01",
                               "AT&lowbar;secret&#x2F;tok&#43;access-01",
                               std::string("A\0T\0", 4),
                               "41545f",
                               Base64Encode("x" + token),
                               Base64UrlEncode("xy" + token)};
  for (const std::string& form : forms) {
    for (const char c : form) EXPECT_TRUE(secrets.MayHold(c)) << form << ": '" << c << "'";
  }
  // None of these bytes is in the token's forms or among the letters, digits and escape marks
  // added to them.
  for (const char c : std::string_view("\",:{}<>=?!\x01")) EXPECT_FALSE(secrets.MayHold(c)) << int{c};
  // With no value forms_ is null, so all 256 bytes are refused.
  for (int c = 0; c < 256; ++c) EXPECT_FALSE(KnownSecrets("***", 6).MayHold(static_cast<char>(c))) << c;
}

TEST(KnownSecretsTest, LongerValuesWinAndShortOnesAreIgnored) {
  // With a minimum of 8, "short" (5 bytes) is refused and "abcdefgh" (exactly 8) is taken; where
  // both values start at one place, the longer is masked.
  KnownSecrets secrets("(redacted)", 8);
  secrets.Add("short");  // under the minimum
  secrets.Add("abcdefgh");
  secrets.Add("abcdefgh-and-more");
  secrets.Add("abcdefgh");  // known already
  EXPECT_EQ(secrets.values().size(), 2u);
  EXPECT_EQ(secrets.Mask("short abcdefgh-and-more abcdefgh"), "short (redacted) (redacted)");
  // Taken all at once, the same.
  KnownSecrets all("(redacted)", 8);
  // The repeat within the batch and the empty string are dropped, and the values end up in the
  // same order.
  all.AddAll({"short", "abcdefgh", "abcdefgh-and-more", "abcdefgh", ""});
  EXPECT_EQ(all.values(), secrets.values());
  EXPECT_EQ(all.Mask("short abcdefgh-and-more abcdefgh"), "short (redacted) (redacted)");
}

// The second value is not UTF-8, so it has no UTF-16LE form, yet its plain and percent-encoded
// forms are still masked.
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
