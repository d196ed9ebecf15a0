#include "lumora-doctor/src/repair/tools/command_masks.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "lumora-doctor/src/redaction/testing/ordinary_text.h"
#include "lumora-doctor/src/repair/tools/read_target.h"
#include "lumora-doctor/src/repair/tools/shell_words.h"
#include "lumora-doctor/testing/credential_fixtures.h"
#include "lumora-doctor/testing/scoped_env.h"
#include "platform/testing/program.h"

namespace lumora_doctor::repair::tools {
namespace {

using lumora_doctor::testing::CredentialHomeFile;
using lumora_doctor::testing::kCredentialHome;
using lumora_doctor::testing::ReadCredentialFixture;
using lumora_doctor::testing::ScopedEnv;
using platform::testing::TempDir;

// A home holding the credential fixtures where people keep them.
class CredentialHome {
 public:
  CredentialHome() : env_("HOME", home_.path()) {
    for (const CredentialHomeFile& file : kCredentialHome) {
      home_.WriteFile(std::string(file.home_path), ReadCredentialFixture(std::string(file.fixture)));
    }
    session_.AddKnownSecret("lm-0123456789abcdef0123");
  }

  // The masks of `command_line` as the tools make them.
  CommandMasks For(const std::string& command_line) const {
    return MasksForCommand(CredentialFilesNamed(CommandWords(command_line)), &session_);
  }

  const TempDir& dir() const { return home_; }

 private:
  TempDir home_;
  ScopedEnv env_;
  SecretMasks session_;
};

// What a command printed of a credential file (real output of the real
// programs) reaches the person and the model masked, whatever part or shape
// of the file it shows; what it printed of ordinary files beside it, of the
// public half of a key and of a key's armour stays whole.
TEST(CommandMasksTest, WhatACommandPrintsOfACredentialFileIsMaskedWhateverItsShape) {
  CredentialHome home;
  const std::string end_ed25519 = "-----END OPENSSH PRIVATE KEY-----\n";
  struct Case {
    std::string command_line;  // as the model proposes it
    std::string capture;       // what the real command printed
    std::string shown;
  } cases[] = {
      {"tail -n 3 ~/.ssh/id_ed25519", "tail-n3-ed25519", "<redacted>\n<redacted>\n" + end_ed25519},
      {"sed -n 2,3p ~/.ssh/id_ed25519", "sed-2-3p-ed25519", "<redacted>\n<redacted>\n"},
      {"tail -n 5 ~/.ssh/id_rsa", "tail-n5-rsa-crlf",
       "<redacted>\r\n<redacted>\r\n<redacted>\r\n<redacted>\r\n-----END RSA PRIVATE KEY-----\r\n"},
      {"tail -c 120 ~/.ssh/id_ed25519", "tail-c120-ed25519", "<redacted>\n<redacted>\n" + end_ed25519},
      // Eight characters of a body line before the next: one run over the break.
      {"tail -c 88 ~/.ssh/id_ed25519", "tail-c88-ed25519", "<redacted>\n<redacted>\n" + end_ed25519},
      {"cat ~/.ssh/id_ed25519", "cat-ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n<redacted>\n" + end_ed25519},
      {"head -n 1 ~/.ssh/id_ed25519 && tail -n 1 ~/.ssh/id_ed25519", "head-tail-ed25519",
       "-----BEGIN OPENSSH PRIVATE KEY-----\n" + end_ed25519},
      {"ssh-keygen -y -f ~/.ssh/id_ed25519 && cat ~/.ssh/id_ed25519.pub", "public-ed25519",
       ReadCredentialFixture("public-ed25519.out")},
      {"cut -d: -f5 ~/.pgpass", "cut-f5-pgpass",
       "# production replica\n<redacted>\n<redacted>\n<redacted>\n<redacted>\n"},
      {"awk -F: '{print $5}' ~/.pgpass", "awk-f5-pgpass", "\n<redacted>\n<redacted>\n<redacted>\n<redacted>\n"},
      // "postgres" is the user's name as well as the password.
      {"cat ~/.pgpass | tr ':' ' '", "tr-pgpass",
       "# production replica\ndb.example.com 5432 * app <redacted>\nlocalhost 5432 * <redacted> <redacted>\n"
       "* * reports analyst <redacted>\n10.0.0.7 6432 billing billing_rw <redacted>\n"},
      {"cut -d= -f2 ~/.npmrc", "cut-npmrc",
       "https://registry.npmjs.org/\nhttps://npm.corp.example/\n<redacted>\n<redacted>\ntrue\n"},
      {"awk '/password/{print $2}' ~/.netrc", "awk-netrc", "<redacted>\ngit.example.com\nlogin\n"},
      {"cat ~/.pgpass ~/notes/hosts.txt", "cat-pgpass-hosts",
       "# production replica\ndb.example.com:5432:*:app:<redacted>\nlocalhost:5432:*:<redacted>:<redacted>\n"
       "*:*:reports:analyst:<redacted>\n10.0.0.7:6432:billing:billing_rw:<redacted>\n" +
           ReadCredentialFixture("hosts.txt")},
  };
  for (const Case& c : cases) {
    const CommandMasks masks = home.For(c.command_line);
    ASSERT_NE(masks.get(), nullptr);
    EXPECT_TRUE(masks.unread.empty()) << c.command_line;
    EXPECT_EQ(masks.kind, redaction::FileKind::kUnknown) << c.command_line;
    const std::string printed = ReadCredentialFixture(c.capture + ".out");
    EXPECT_EQ(masks.get()->ForPerson(printed, masks.kind), c.shown) << c.command_line;
    // The model's masks hide personal data too: the hosts file's home folder.
    std::string for_model = c.shown;
    if (const size_t at = for_model.find("/home/builder"); at != std::string::npos) {
      for_model.replace(at, 13, "/home/<user>");
    }
    EXPECT_EQ(masks.get()->ForModel(printed, masks.kind), for_model) << c.command_line;
  }
}

// A .pgpass of 400 entries shows none of its passwords, whatever column
// and shape a command prints them in.
TEST(CommandMasksTest, NoneOfFourHundredPasswordsIsShown) {
  CredentialHome home;
  std::string pgpass;
  std::string passwords;
  for (int i = 0; i < 400; ++i) {
    const std::string password = "pw-" + std::to_string(i * 7919) + (i % 2 == 0 ? "-Secret" : "");
    pgpass += "host" + std::to_string(i) + ".example:5432:*:user" + std::to_string(i) + ":" + password + "\n";
    passwords += password + "\n";
  }
  home.dir().WriteFile(".pgpass", pgpass);
  const CommandMasks masks = home.For("cut -d: -f5 ~/.pgpass");
  ASSERT_NE(masks.get(), nullptr);
  std::string hidden;
  for (int i = 0; i < 400; ++i) hidden += "<redacted>\n";
  EXPECT_EQ(masks.get()->ForModel(passwords), hidden);
  const std::string masked = masks.get()->ForPerson(pgpass);
  EXPECT_EQ(masked.find("pw-"), std::string::npos);
  EXPECT_NE(masked.find("host399.example:5432:*:user399:<redacted>\n"), std::string::npos);
}

// The text of every ordinary kind passes the masks of a command that names
// every credential file of the fixtures unchanged.
TEST(CommandMasksTest, OrdinaryTextPassesTheMasksOfEveryCredentialFile) {
  CredentialHome home;
  const CommandMasks masks = home.For("cat ~/.ssh/id_ed25519 ~/.ssh/id_rsa ~/.pgpass ~/.netrc ~/.npmrc");
  ASSERT_NE(masks.get(), nullptr);
  ASSERT_NE(masks.get()->file_secrets(), nullptr);
  for (const redaction::testing::OrdinaryText& c : redaction::testing::kOrdinaryTexts) {
    EXPECT_EQ(masks.get()->ForPerson(c.text), c.text) << c.name;
    EXPECT_EQ(masks.get()->ForModel(c.text), c.text) << c.name;
  }
  const std::string hosts = ReadCredentialFixture("hosts.txt");
  EXPECT_EQ(masks.get()->ForPerson(hosts), hosts);
}

// A file the doctor cannot read is named as such; the rules of its format
// are all that is left for it, while a file it read is masked by what it
// holds.
TEST(CommandMasksTest, AFileTheDoctorCannotReadKeepsTheRulesOfItsFormat) {
  CredentialHome home;
  CommandMasks masks = home.For("cat ~/.pgpass /nonexistent/.netrc ~/.aws/credentials");
  EXPECT_EQ(masks.unread, (std::vector<std::string>{"/nonexistent/.netrc", "~/.aws/credentials"}));
  EXPECT_EQ(masks.kind, redaction::FileKind::kNetrc);
  ASSERT_NE(masks.get(), nullptr);
  EXPECT_EQ(masks.get()->ForPerson("ok\n  password pw\npg-s3cret-Prod\n", masks.kind),
            "ok\n  password <redacted>\n<redacted>\n");

  // Not a regular file, or larger than read_file reads: not read either.
  home.dir().WriteFile(".ssh/id_big", std::string(kMaxReadBytes, '#') + "\nh:1:*:u:big-s3cret-9\n");
  ASSERT_EQ(mkfifo(home.dir().Join(".ssh/id_fifo").c_str(), 0600), 0);
  masks = home.For("cat ~/.ssh/id_big ~/.ssh/id_fifo");
  EXPECT_EQ(masks.unread, (std::vector<std::string>{"~/.ssh/id_big", "~/.ssh/id_fifo"}));
  EXPECT_EQ(masks.kind, redaction::FileKind::kUnknown);

  // Without masks of the session, nothing is masked; the files are still read.
  EXPECT_FALSE(MasksForCommand(CredentialFilesNamed(CommandWords("cat /nonexistent/.pgpass")), nullptr).masks);
}

}  // namespace
}  // namespace lumora_doctor::repair::tools
