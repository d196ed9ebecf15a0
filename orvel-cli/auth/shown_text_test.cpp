#include "orvel-cli/auth/shown_text.h"

#include <gtest/gtest.h>

#include "orvel-cli/auth/output_secrets.h"
#include "orvel-cli/auth/secret_mask.h"

namespace orvel::auth {
namespace {

constexpr std::string_view kShownToken = "AT_secret/tok+access-01";

platform::text::KnownSecrets KnownShownToken() {
  platform::text::KnownSecrets known{std::string(kSecretMask), kMinSecretSize};
  known.Add(kShownToken);
  return known;
}

// Each character of `text` as a decimal HTML reference whose "&" is escaped
// as "\u0026", as a JSON writer that escapes HTML writes the references.
std::string HtmlReferencesEscaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += "\\u0026#" + std::to_string(c) + ";";
  return out;
}

// A token split by a line break must be masked before the break is escaped:
// once written as "\n" it no longer reads as a split token; likewise its
// HTML references once their "&" is written "\u0026".
TEST(ShownJSONTest, MasksStringsAsRawTextThenEscapes) {
  const struct {
    const char* name;
    std::string json;
    std::string shown;
  } cases[] = {
      {"split by LF", R"({"msg":"x AT_secret/to\nk+access-01 y"})", R"({"msg":"x ***\n y"})"},
      {"split by CRLF", R"({"msg":"AT_sec\r\nret/tok+access-01"})", R"({"msg":"***\r\n"})"},
      {"split twice", R"(["AT_secr\net/tok+ac\ncess-01"])", R"(["***\n\n"])"},
      {"member name", R"({"AT_secret/tok+\naccess-01":1})", R"({"***\n":1})"},
      {"indented, other strings kept", "{\n  \"a\": \"\\u003cb\\n\",\n  \"t\": \"AT_secret/tok+\\u000Aaccess-01\"\n}",
       "{\n  \"a\": \"\\u003cb\\n\",\n  \"t\": \"***\\n\"\n}"},
      {"a piece of JSON", R"("AT_secret/tok+\naccess-01"},{"b":)", R"("***\n"},{"b":)"},
      {"HTML references, ampersands escaped", R"({"h":"x )" + HtmlReferencesEscaped(kShownToken) + R"( y"})",
       R"({"h":"x *** y"})"},
      {"escaped ampersand without a token", R"({"h":"a \u0026 b\u0026#65;"})", R"({"h":"a \u0026 b\u0026#65;"})"},
  };
  const auto known = KnownShownToken();
  for (const auto& c : cases) EXPECT_EQ(ShownJSON(c.json, known), c.shown) << c.name;
}

TEST(ShownJSONTest, EscapesWhatATerminalObeysButTheWriterLeavesRaw) {
  const struct {
    const char* name;
    std::string json;
    std::string shown;
  } cases[] = {
      {"DEL", "[\"a\x7f\"]", R"(["a\u007f"])"},
      {"C1", "[\"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0\"]", "[\"\\u0080\\u009b\\u009f\xc2\xa0\"]"},
      {"marks", "[\"\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\x8d\"]", "[\"\\u200e\\u200f\xe2\x80\x8d\"]"},
      {"Arabic letter mark", "[\"\xd8\x9c\xd8\x9d\"]", "[\"\\u061c\xd8\x9d\"]"},
      {"overrides", "[\"\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf\"]", "[\"\\u202a\\u202e\xe2\x80\xaf\"]"},
      {"isolates", "[\"\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa\"]", "[\"\\u2066\\u2069\xe2\x81\xaa\"]"},
      {"plain text and numbers", R"({"k":[1.50,"é"]})", R"({"k":[1.50,"é"]})"},
  };
  const platform::text::KnownSecrets none{"***", kMinSecretSize};
  for (const auto& c : cases) EXPECT_EQ(ShownJSON(c.json, none), c.shown) << c.name;
}

// An answer passed on raw keeps every byte but the strings that hold a token.
TEST(MaskedJSONTest, RewritesOnlyStringsThatHoldAToken) {
  ProcessOutputSecrets().Add(kShownToken);
  const std::string raw = "{ \"a\" : \"x\x7f\\u0041\\n\", \"t\": \"AT_secret/to\\nk+access-01\", \"n\": 1.50 }";
  EXPECT_EQ(MaskedJSON(raw), "{ \"a\" : \"x\x7f\\u0041\\n\", \"t\": \"***\\n\", \"n\": 1.50 }");
}

TEST(ShownTextTest, MasksBeforeMakingVisible) {
  ProcessOutputSecrets().Add(kShownToken);
  EXPECT_EQ(ShownText("msg AT_secret/tok+\r\naccess-01\x1b]0;t\x07"), "msg ***\\r\\n\\x1b]0;t\\x07");
  EXPECT_EQ(ShownLines("AT_secret/\ntok+access-01\n\x1b[2J"), "***\n\n\\x1b[2J");
}

// A cut before the mask would show a prefix of the token.
TEST(MaskThenCutTest, CutsTheMaskedText) {
  const auto known = KnownShownToken();
  const struct {
    std::string text;
    size_t max;
    std::string cut;
  } cases[] = {
      {"report_AT_secret/tok+access-01.csv", 30, "report_***.csv"},
      {"report_AT_secret/tok+access-01.csv", 9, "report_**"},
      {"数据_AT_secret/tok+access-01", 4, "数"},  // never half a character
      {"short", 10, "short"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskThenCut(c.text, c.max, known), c.cut) << c.text;
}

}  // namespace
}  // namespace orvel::auth
