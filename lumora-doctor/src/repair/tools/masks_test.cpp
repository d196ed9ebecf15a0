#include "lumora-doctor/src/repair/tools/masks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumora-doctor/src/redaction/testing/ordinary_text.h"

namespace lumora_doctor::repair::tools {
namespace {

TEST(SecretMasksTest, TheModelAndThePersonSeeDifferentlyMaskedText) {
  SecretMasks masks;
  masks.AddKnownSecret("c2VjcmV0LXRva2Vu");
  struct Case {
    const char* name;
    std::string in;
    std::string for_model;
    std::string for_person;
  } cases[] = {
      {"known token", "--token c2VjcmV0LXRva2Vu", "--token (redacted)", "--token (redacted)"},
      {"later line", "a=1\nNPM_TOKEN=abcd1234\nb=2", "a=1\nNPM_TOKEN=<redacted>\nb=2",
       "a=1\nNPM_TOKEN=<redacted>\nb=2"},
      {"quoted", "password = \"hunter2hunter2\"", "password = \"<redacted>\"", "password = \"<redacted>\""},
      {"url user info", "https://me:pw@host/x", "https://<redacted>@host/x", "https://<redacted>@host/x"},
      // Personal data is the model's business to miss, not the person's.
      {"home and mail", "cp /home/bob/a joe.bloggs@example.com", "cp /home/<user>/a joe***@example.com",
       "cp /home/bob/a joe.bloggs@example.com"},
      // The whole-text key mask must not be taken again line by line, where
      // a line's own "\r" would read as a key body.
      {"key block with CRLF", "-----BEGIN RSA PRIVATE KEY-----\r\nMIIEabc\r\n-----END RSA PRIVATE KEY-----\r\nx",
       "-----BEGIN RSA PRIVATE KEY-----\r\n<redacted>\r\n-----END RSA PRIVATE KEY-----\r\nx",
       "-----BEGIN RSA PRIVATE KEY-----\r\n<redacted>\r\n-----END RSA PRIVATE KEY-----\r\nx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(masks.ForModel(c.in), c.for_model) << c.name;
    EXPECT_EQ(masks.ForPerson(c.in), c.for_person) << c.name;
  }
  EXPECT_TRUE(masks.HoldsKnownSecret("x c2VjcmV0LXRva2Vu"));
  EXPECT_FALSE(masks.HoldsKnownSecret("Bearer abcdefghijkl"));
}

// Ordinary text reaches the person, the log and the model as it is, by every
// way the masks take: whole, as JSON, and cut from a file's head.
TEST(SecretMasksTest, OrdinaryTextPassesEveryMaskWhole) {
  SecretMasks masks;
  masks.AddKnownSecret("lm-0123456789abcdef0123456789");
  for (const redaction::testing::OrdinaryText& c : redaction::testing::kOrdinaryTexts) {
    EXPECT_EQ(masks.ForModel(c.text), c.text) << c.name;
    EXPECT_EQ(masks.ForPerson(c.text), c.text) << c.name;
    EXPECT_EQ(MaskedHead(&masks, c.text, false, c.text.size()), c.text) << c.name;
    const std::string as_value = nlohmann::json{{"content", c.text}}.dump();
    EXPECT_EQ(masks.ForModelJson(as_value, -1), as_value) << c.name;
    if (c.json) {
      EXPECT_EQ(masks.ForModelJson(c.text, -1), c.text) << c.name;
    }
  }
}

// A .pgpass file read for the model loses its passwords; the same lines
// from anywhere else stay, as a log line with a clock time would.
TEST(SecretMasksTest, PgpassRulesFollowTheFileKind) {
  SecretMasks masks;
  const std::string pgpass = "db.example:5432:*:app:pg-s3cret\n";
  EXPECT_EQ(MaskedHead(&masks, pgpass, false, 100, redaction::FileKind::kPgpass), "db.example:5432:*:app:<redacted>\n");
  EXPECT_EQ(masks.ForModel(pgpass, redaction::FileKind::kPgpass), "db.example:5432:*:app:<redacted>\n");
  EXPECT_EQ(MaskedHead(&masks, pgpass, false, 100), pgpass);
  EXPECT_EQ(masks.ForModel(pgpass), pgpass);
}

// A key's armour lines are no secret: a text that shows them with no body
// between them (`head -n 1 KEY; tail -n 1 KEY`, or the first line alone)
// reaches the model as it is; a key after them still loses its body.
TEST(SecretMasksTest, AKeysArmourLinesWithoutItsBodyStay) {
  SecretMasks masks;
  const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  const std::string end = "-----END OPENSSH PRIVATE KEY-----";
  for (const std::string& text : {begin + "\n" + end + "\n", begin + "\r\n" + end + "\r\n", begin + "\n", begin}) {
    EXPECT_EQ(masks.ForModel(text), text);
    EXPECT_EQ(masks.ForPerson(text), text);
  }
  EXPECT_EQ(masks.ForModel(begin + "\n" + end + "\n" + begin + "\nb3BlbnNzaC1rZXkt\n" + end + "\n"),
            begin + "\n" + end + "\n" + begin + "\n<redacted>\n" + end + "\n");
  EXPECT_EQ(masks.ForModel(begin + "\nb3BlbnNzaC1rZXkt\n" + end + "\n" + begin + "\n" + end + "\n"),
            begin + "\n<redacted>\n" + end + "\n" + begin + "\n" + end + "\n");
  EXPECT_EQ(masks.ForModel(begin + "\nb3BlbnNzaC1rZXkt"), begin + "\n<redacted>");
}

// The stored token in each form a file or an output may hold it, a form
// split over two lines included; the lines around it stay whole.
TEST(SecretMasksTest, TheKnownTokenIsMaskedInEveryForm) {
  const std::string token = "lm/tok+en~9";
  SecretMasks masks;
  masks.AddKnownSecret(token);
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"json escaped slash", R"j({"token":"lm\/tok+en~9"})j", R"j({"token":"(redacted)"})j"},
      {"json unicode escape", R"j({"token":"\u006cm\u002ftok+en~9"})j", R"j({"token":"(redacted)"})j"},
      {"percent-encoded", "https://gw/?key=lm%2Ftok%2Ben~9&x=1", "https://gw/?key=(redacted)&x=1"},
      {"base64", "auth: " + std::string("bG0vdG9rK2VufjkK"), "auth: (redacted)kK"},
      {"split across lines", "a\ntoken: lm/tok+\nen~9 b\nc", "a\ntoken: (redacted)\n b\nc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(masks.ForModel(c.in), c.want) << c.name;
    EXPECT_EQ(masks.ForPerson(c.in), c.want) << c.name;
    EXPECT_TRUE(masks.HoldsKnownSecret(c.in)) << c.name;
  }
  // A read_file result of auth.json written with escapes: what the model gets.
  nlohmann::json result = {{"content", "{\"token\": \"lm\\/tok+en~9\",\n \"email\": \"x\"}"}, {"size", 40}};
  EXPECT_EQ(masks.ForModelJson(result.dump(), -1),
            R"j({"content":"{\"token\": \"(redacted)\",\n \"email\": \"x\"}","size":40})j");
}

TEST(SecretMasksTest, JsonIsMaskedValueByValueAndKeepsItsShape) {
  SecretMasks masks;
  EXPECT_EQ(masks.ForModelJson(R"({"b":"x\nAPI_KEY=abcd1234\ny","a":["MY_KEY=wx9z"],"n":3})", -1),
            R"({"b":"x\nAPI_KEY=<redacted>\ny","a":["MY_KEY=<redacted>"],"n":3})");
  EXPECT_EQ(masks.ForModelJson("{\n  \"k\": \"v\"\n}", 2), "{\n  \"k\": \"v\"\n}");
  EXPECT_EQ(masks.ForModelJson("not json SECRET=abcdef", -1), "not json SECRET=<redacted>");
  // JSON to the shared parser is JSON here too: a lone surrogate reads as U+FFFD.
  EXPECT_EQ(masks.ForModelJson(R"({"k":"\ud800 API_KEY=abcd1234"})", 2),
            "{\n  \"k\": \"\xef\xbf\xbd API_KEY=<redacted>\"\n}");
  // What follows a NUL is not dropped: such text is no JSON and is masked as text.
  EXPECT_EQ(masks.ForModelJson(std::string(R"({"k":"v"})") + '\0' + "SECRET=abcdef", -1),
            std::string(R"({"k":"v"})") + '\0' + "SECRET=<redacted>");
}

// A token the shell would join from pieces is masked in the command line
// shown for approval: the word that spells it, or the whole line when the
// pieces lie in several words.
TEST(SecretMasksTest, ACommandLineSpellingTheTokenInPiecesIsMasked) {
  SecretMasks masks;
  masks.AddKnownSecret("lm-abcdef123456");
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "curl -H 'x: lm-abcdef123456' https://h/", "curl -H 'x: (redacted)' https://h/"},
      {"quoted pieces", "curl -H x:'lm-abc'\"def123456\" https://h/", "curl -H (redacted) https://h/"},
      {"line continuation", "echo lm-abc\\\ndef123456 | sh", "echo (redacted) | sh"},
      {"escaped characters", "echo lm\\-abc\\def123456", "echo (redacted)"},
      {"bash escapes", "echo $'lm-abc\\x64ef\\061\\u00323456' | sh", "echo (redacted) | sh"},
      {"bash escape to the end", "echo $'lm-abcdef12345\\x36", "echo (redacted)"},
      {"pieces in two words", "printf %s%s lm-abc def123456 | sh -c 'cat'",
       "printf %s%s lm-abc def123456 | sh -c 'cat'"},
      {"nothing", "npm -u me:pa55word i", "npm -u me:pa55word i"},
  };
  for (const Case& c : cases) EXPECT_EQ(masks.ForPersonCommand(c.in), c.want) << c.name;
  EXPECT_EQ(ForPersonCommand(nullptr, "echo 'lm-abc'def123456"), "echo 'lm-abc'def123456");
}

}  // namespace
}  // namespace lumora_doctor::repair::tools
