#include "lumora-doctor/src/redaction/file_secrets.h"

#include <gtest/gtest.h>

#include "lumora-doctor/src/redaction/testing/ordinary_text.h"
#include "lumora-doctor/testing/credential_fixtures.h"
#include "platform/text/base64.h"

namespace lumora_doctor::redaction {
namespace {

using lumora_doctor::testing::ReadCredentialFixture;

// The body of the fixture's ed25519 key, as the file holds it.
std::string Ed25519Body() {
  const std::string key = ReadCredentialFixture("id_ed25519");
  const size_t begin = key.find('\n') + 1;
  return key.substr(begin, key.rfind("-----END") - begin);
}

// A value that may be a word is masked where a line shows its entry: alone,
// after numbers and marks, or beside another word of its file's line; the
// same word elsewhere stays, and so does a word it is only part of. Other
// values go wherever they stand, in every form.
TEST(FileSecretsTest, ValuesAreMaskedWhereTheyStandAndWordsWhereTheirEntryIs) {
  FileSecrets secrets;
  secrets.AddValue("postgres", "localhost:5432:*:postgres:postgres");
  secrets.AddValue("x", "*:*:reports:analyst:x");
  secrets.AddValue("1234", "  password 1234");
  secrets.AddValue("pg-s3cret-Prod", "db.example.com:5432:*:app:pg-s3cret-Prod");
  secrets.AddValue("\"hunter22\"", "password = \"hunter22\"");  // quoted in its file
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"alone", "postgres\nx\n1234\n", "<redacted>\n<redacted>\n<redacted>\n"},
      {"after numbers and marks", "3:postgres\n  12  x $\n", "3:<redacted>\n  12  <redacted> $\n"},
      {"beside its entry", "localhost 5432 * postgres postgres\nreports;analyst;x\n",
       "localhost 5432 * <redacted> <redacted>\nreports;analyst;<redacted>\n"},
      {"the keyword of its line", "password: 1234\n", "password: <redacted>\n"},
      {"everywhere", "url=postgres://app:pg-s3cret-Prod@db/x", "url=postgres://app:<redacted>@db/x"},
      {"json-escaped", R"({"p":"pg-s3cret-Prod","q":"hunter22"})", R"({"p":"<redacted>","q":"<redacted>"})"},
      {"split over lines", "pg-s3cret\n-Prod ok\n", "<redacted>\n ok\n"},
      // The other side: the same words in lines that show no entry.
      {"passwd line", "postgres:x:113:120:PostgreSQL administrator,,,:/var/lib/postgresql:/bin/bash",
       "postgres:x:113:120:PostgreSQL administrator,,,:/var/lib/postgresql:/bin/bash"},
      {"log line", "2026-12-15 10:01:02 app: db error: password authentication failed for user \"postgres\"",
       "2026-12-15 10:01:02 app: db error: password authentication failed for user \"postgres\""},
      {"part of a word", "postgresql-16 x86_64 0x1234 12345\n", "postgresql-16 x86_64 0x1234 12345\n"},
      {"prose", "run x times against the postgres cluster", "run x times against the postgres cluster"},
  };
  for (const Case& c : cases) EXPECT_EQ(secrets.Mask(c.in), c.out) << c.name;
  for (const testing::OrdinaryText& c : testing::kOrdinaryTexts) EXPECT_EQ(secrets.Mask(c.text), c.text) << c.name;
  FileSecrets none;
  none.AddValue(" ", "password  ");
  none.AddValue("a\nb", "a\nb");
  EXPECT_TRUE(none.empty());
}

// A key's body is masked by its runs of 16 or more characters, whatever
// the lines they stand on (real output of fold and tr on the fixture key);
// a run of 15, base64 of other data and the key's public half stay.
TEST(FileSecretsTest, AKeysBodyIsMaskedByItsRunsOverAnyLines) {
  FileSecrets secrets;
  const std::string body = Ed25519Body();
  secrets.AddKeyBody(body);
  const std::string fold = ReadCredentialFixture("fold-w10-ed25519.out");
  std::string folded;
  size_t line = 0;
  const size_t lines = static_cast<size_t>(std::count(fold.begin(), fold.end(), '\n'));
  for (size_t at = 0; at < fold.size(); at = fold.find('\n', at) + 1, ++line) {
    const std::string text = fold.substr(at, fold.find('\n', at) - at);
    // Four lines of armour at each end.
    folded += (line < 4 || line + 4 >= lines ? text : std::string("<redacted>")) + "\n";
  }
  EXPECT_EQ(secrets.Mask(fold), folded);
  EXPECT_EQ(secrets.Mask(ReadCredentialFixture("joined-ed25519.out")),
            "-----BEGIN OPENSSH PRIVATE KEY-----<redacted>-----END OPENSSH PRIVATE KEY-----");
  const std::string chars = body.substr(0, 70) + body.substr(71, 70);
  EXPECT_EQ(secrets.Mask("key: " + chars.substr(100, 16) + ".\n"), "key: <redacted>.\n");
  EXPECT_EQ(secrets.Mask(chars.substr(100, 15) + " " + chars.substr(115, 15)),
            chars.substr(100, 15) + " " + chars.substr(115, 15));
  // Runs go on over a line break, not over an empty line.
  EXPECT_EQ(secrets.Mask(chars.substr(60, 8) + "\n" + chars.substr(68, 8) + "\n"), "<redacted>\n<redacted>\n");
  EXPECT_EQ(secrets.Mask(chars.substr(60, 8) + "\n\n" + chars.substr(68, 8) + "\n"),
            chars.substr(60, 8) + "\n\n" + chars.substr(68, 8) + "\n");
  const std::string other = platform::text::Base64Encode(std::string(300, '\x7f'));
  EXPECT_EQ(secrets.Mask(other), other);
  const std::string pub = ReadCredentialFixture("public-ed25519.out");
  EXPECT_EQ(secrets.Mask(pub), pub);
  for (const testing::OrdinaryText& c : testing::kOrdinaryTexts) EXPECT_EQ(secrets.Mask(c.text), c.text) << c.name;
}

// Fed line by line, a line comes back at once unless its end may start a
// run of the body that the next line completes; then it waits for that
// line, and the end of the text gives back what waits, as does a reader
// that cannot wait.
TEST(FileSecretsTest, LinesWaitOnlyWhileARunMayStillReachThem) {
  FileSecrets secrets;
  const std::string body = Ed25519Body();
  secrets.AddKeyBody(body);
  FileSecrets::Lines lines(secrets);
  EXPECT_EQ(lines.Push("installing..."), (std::vector<std::string>{"installing..."}));
  // Its last characters start a run of the body: held.
  EXPECT_TRUE(lines.Push("key " + body.substr(0, 8)).empty());
  EXPECT_EQ(lines.Push(body.substr(8, 10) + " done."),
            (std::vector<std::string>{"key <redacted>", "<redacted> done."}));
  EXPECT_TRUE(lines.Push(body.substr(20, 4)).empty());
  EXPECT_EQ(lines.Finish(), (std::vector<std::string>{body.substr(20, 4)}));
  // Given up before the next line tells, a line is masked as far as the
  // lines so far tell; a run that goes on is masked from the next line on.
  EXPECT_TRUE(lines.Push("key " + body.substr(0, 8)).empty());
  EXPECT_EQ(lines.GiveUp(), (std::vector<std::string>{"key " + body.substr(0, 8)}));
  EXPECT_EQ(lines.Push(body.substr(8, 10) + " done."), (std::vector<std::string>{"<redacted> done."}));
  // A file with no key holds nothing back.
  FileSecrets words;
  words.AddValue("pw", "h:1:*:u:pw");
  FileSecrets::Lines word_lines(words);
  EXPECT_EQ(word_lines.Push("pw"), (std::vector<std::string>{"<redacted>"}));
  EXPECT_TRUE(word_lines.Finish().empty());
}

}  // namespace
}  // namespace lumora_doctor::redaction
