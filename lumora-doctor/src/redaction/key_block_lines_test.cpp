#include "lumora-doctor/src/redaction/key_block_lines.h"

#include <gtest/gtest.h>

#include "lumora-doctor/src/redaction/redact.h"
#include "lumora-doctor/src/redaction/testing/ordinary_text.h"

namespace lumora_doctor::redaction {
namespace {

// `text` as a line-by-line relay shows it: each line through KeyBlockLines,
// then through the key rules of one line, joined again.
std::string ShownLineByLine(std::string_view text) {
  KeyBlockLines blocks;
  std::string shown;
  bool first = true;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (std::optional<std::string> line = blocks.Next(text.substr(at, end - at))) {
      if (!first) shown += '\n';
      shown += RedactKeyBlocks(*line);
      first = false;
    }
    at = end + 1;
  }
  return shown;
}

// Line by line, a key's body is hidden as the whole text's key rules hide
// it: the terminal shows of a command's output what the model is sent.
TEST(KeyBlockLinesTest, HidesABodyAsTheWholeTextRulesDo) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"openssh key between lines",
       "before\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\nQyNTUxOQAAACDx\n"
       "-----END OPENSSH PRIVATE KEY-----\nafter",
       "before\n-----BEGIN OPENSSH PRIVATE KEY-----\n<redacted>\n-----END OPENSSH PRIVATE KEY-----\nafter"},
      {"two keys",
       "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n-----BEGIN EC PRIVATE KEY-----\nBB\n"
       "-----END EC PRIVATE KEY-----",
       "-----BEGIN RSA PRIVATE KEY-----\n<redacted>\n-----END RSA PRIVATE KEY-----\n-----BEGIN EC PRIVATE KEY-----\n"
       "<redacted>\n-----END EC PRIVATE KEY-----"},
      {"body on the armour lines", "  key: -----BEGIN PRIVATE KEY-----MIIE\nAAAA\nBBBB-----END PRIVATE KEY----- x",
       "  key: -----BEGIN PRIVATE KEY-----<redacted>\n-----END PRIVATE KEY----- x"},
      {"never closed", "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg\nmore\n",
       "-----BEGIN PRIVATE KEY-----\n<redacted>"},
      {"one line", "k=-----BEGIN PRIVATE KEY-----\\nMIIE\\n-----END PRIVATE KEY-----\\n\nnext",
       "k=-----BEGIN PRIVATE KEY-----\\n<redacted>\\n-----END PRIVATE KEY-----\\n\nnext"},
      {"putty", "PuTTY-User-Key-File-3: ssh-ed25519\nPrivate-Lines: 2\nAAAAIFsecret\nAAAAmore\nPrivate-MAC: 7f3a\nend",
       "PuTTY-User-Key-File-3: ssh-ed25519\nPrivate-Lines: 2\n<redacted>\nPrivate-MAC: 7f3a\nend"},
      {"public key", "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0C\n-----END PUBLIC KEY-----",
       "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0C\n-----END PUBLIC KEY-----"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownLineByLine(c.text), c.want) << c.name;
}

TEST(KeyBlockLinesTest, OrdinaryLinesAreShownAsTheyAre) {
  for (const testing::OrdinaryText& c : testing::kOrdinaryTexts) {
    EXPECT_EQ(ShownLineByLine(c.text), c.text) << c.name;
  }
  KeyBlockLines blocks;
  EXPECT_EQ(blocks.Next("Private-Lines: 2 of the report"), "Private-Lines: 2 of the report");
  EXPECT_FALSE(blocks.InBody());
  EXPECT_EQ(blocks.Next("-----BEGIN PRIVATE KEY-----"), "-----BEGIN PRIVATE KEY-----");
  EXPECT_TRUE(blocks.InBody());
}

}  // namespace
}  // namespace lumora_doctor::redaction
