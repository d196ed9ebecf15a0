/*
 * Tests CredentialFilesNamed on command lines split by CommandWords. It checks which paths count
 * as credential files, in the order written, and the combined kinds of those files. The home is a
 * temporary directory holding a .pgpass and a symlink to it, so a file can be caught through the
 * place a link really leads.
 */
#include "lumora-doctor/src/repair/tools/command_files.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "lumora-doctor/src/repair/tools/shell_words.h"
#include "lumora-doctor/testing/scoped_env.h"
#include "platform/testing/program.h"

namespace lumora_doctor::repair::tools {
namespace {

using platform::testing::TempDir;
using redaction::FileKind;

using lumora_doctor::testing::ScopedEnv;

// Both sides of the rule: the usual ways a command names a credential file
// are caught (by either name of the file), and ordinary commands, however
// close their words come, name none.
TEST(CommandFilesTest, CommandsNamingCredentialFilesAndOrdinaryOnes) {
  TempDir home;
  home.WriteFile(".pgpass", "db:5432:*:app:pw\n");
  // pg-link names no credential file by its own name; it is caught only because it resolves to
  // .pgpass.
  ASSERT_EQ(symlink((home.path() + "/.pgpass").c_str(), home.Join("pg-link").c_str()), 0);
  TempDir product;
  // HOME and LUMORA_HOME point at the temporary directories, so "~", "$HOME" and the product's
  // auth.json resolve there.
  ScopedEnv home_env("HOME", home.path());
  ScopedEnv product_env("LUMORA_HOME", product.path());
  struct Case {
    std::string line;
    std::vector<std::string> files;
    FileKind kind;
  } cases[] = {
      {"cat ~/.pgpass", {"~/.pgpass"}, FileKind::kPgpass},
      {"cat $HOME/.pgpass", {"$HOME/.pgpass"}, FileKind::kPgpass},
      {"cat \"${HOME}/.pgpass\"", {"${HOME}/.pgpass"}, FileKind::kPgpass},
      {"head -n 5 /home/u/.pgpass", {"/home/u/.pgpass"}, FileKind::kPgpass},
      {"cat '/tmp/my dir/.pgpass'|head -1", {"/tmp/my dir/.pgpass"}, FileKind::kPgpass},
      {"PGPASSFILE=~/.pgpass psql -h db", {"~/.pgpass"}, FileKind::kPgpass},
      {"cat ~/pg-link", {"~/pg-link"}, FileKind::kPgpass},  // by where it really lies
      {"less ~/.netrc", {"~/.netrc"}, FileKind::kNetrc},
      {"grep x ~/.aws/credentials", {"~/.aws/credentials"}, FileKind::kUnknown},
      {"curl --netrc-file=~/.netrc https://x.example/", {"~/.netrc"}, FileKind::kNetrc},
      {"wc -l <~/.ssh/id_rsa", {"~/.ssh/id_rsa"}, FileKind::kUnknown},
      {"echo $(cat ~/.git-credentials)", {"~/.git-credentials"}, FileKind::kUnknown},
      {"cat ~/.netrc ~/.pgpass ~/.netrc", {"~/.netrc", "~/.pgpass"}, FileKind::kNetrc | FileKind::kPgpass},
      {"cat " + product.path() + "/auth.json", {product.path() + "/auth.json"}, FileKind::kUnknown},
      // Ordinary commands.
      {"cat package.json", {}, FileKind::kUnknown},
      {"npm config get registry", {}, FileKind::kUnknown},
      {"ls ~/.npm", {}, FileKind::kUnknown},
      {"ls -la ~/.ssh ~/.aws/", {}, FileKind::kUnknown},
      {"cat ~/.ssh/id_ed25519.pub ~/.ssh/known_hosts", {}, FileKind::kUnknown},
      {"cat ~/.bashrc ~/.pgpass.example", {}, FileKind::kUnknown},
      {"curl -fsSL https://example.com/repo.key | gpg --dearmor", {}, FileKind::kUnknown},
      {"bun install -g @openai/codex", {}, FileKind::kUnknown},
      {"echo $HOME", {}, FileKind::kUnknown},
      {"", {}, FileKind::kUnknown},
  };
  for (const Case& c : cases) {
    CommandFiles files = CredentialFilesNamed(CommandWords(c.line));
    std::vector<std::string> written;
    // Starting from kUnknown means a case naming only files of unknown format, such as
    // ~/.aws/credentials, expects kUnknown.
    FileKind kinds = FileKind::kUnknown;
    for (const CredentialFile& file : files.credential_files) {
      written.push_back(file.written);
      kinds = kinds | file.kind;
    }
    // Duplicates appear once, so "~/.netrc ~/.pgpass ~/.netrc" expects two entries.
    EXPECT_EQ(written, c.files) << c.line;
    EXPECT_EQ(kinds, c.kind) << c.line;
  }
}

}  // namespace
}  // namespace lumora_doctor::repair::tools
