#include "lumora-doctor/src/repair/tools/credential_files.h"

#include <gtest/gtest.h>

namespace lumora_doctor::repair::tools {
namespace {

TEST(CredentialFilesTest, KnowsCredentialFilesByPlaceAndKindAndLetsPublicOnesThrough) {
  const std::string auth = "/srv/products/lumora/auth.json";
  struct Case {
    const char* path;
    bool credential;
  } cases[] = {
      {"/home/u/.ssh/id_ed25519", true},
      {"/home/u/.ssh/config", true},
      {"/home/u/.ssh/id_ed25519.pub", false},
      {"/home/u/.ssh/known_hosts", false},
      {"/home/u/.ssh/known_hosts.old", false},
      {"/home/u/.ssh/authorized_keys", false},
      {"/home/u/.aws/credentials", true},
      {"/home/u/.aws/config", true},
      {"/home/u/.config/gcloud/application_default_credentials.json", true},
      {"/home/u/.config/gcloudish.txt", false},
      {"/home/u/.azure/msal_token_cache.json", true},
      {"/home/u/.kube/config", true},
      {"/root/.kube/cache/discovery/x.json", true},
      {"/home/u/.npmrc", true},
      {"/work/app/.yarnrc.yml", true},
      {"/home/u/.yarnrc", true},
      {"/home/u/.gem/credentials", true},
      {"/home/u/.gem/specs/x.gemspec", false},
      {"/home/u/.bunfig.toml", true},
      {"/work/app/bunfig.toml", true},
      {"/home/u/.pypirc", true},
      {"/home/u/.docker/config.json", true},
      {"/home/u/.docker/daemon.json", false},
      {"/home/u/.cargo/credentials", true},
      {"/home/u/.cargo/credentials.toml", true},
      {"/home/u/.cargo/config.toml", false},
      {"/home/u/.netrc", true},
      {"/home/u/.pgpass", true},
      {"/home/u/.git-credentials", true},
      {"/etc/ssl/private/server.key", true},
      {"/work/certs/client.pem", true},
      {"/work/certs/client.p12", true},
      {"/work/certs/client.pfx", true},
      {"/home/u/Downloads/server.ppk", true},
      {"/backup/id_rsa", true},
      {"/backup/id_rsa.pub", false},
      {"/home/u/.lumora/auth.json", true},
      {"/srv/products/lumora/auth.json", true},
      {"/srv/products//lumora/./auth.json", true},
      {"/srv/products/other/auth.json", false},
      {"/home/u/.bashrc", false},
      {"/home/u/.gitconfig", false},
      {"/home/u/.npmrc.d/notes.txt", false},
      {"/home/u/key.txt", false},
      {"/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCredentialFile(c.path, auth), c.credential) << c.path;
  EXPECT_FALSE(IsCredentialFile("/srv/products/lumora/auth.json", ""));
}

// A file is asked about when either of its names says it holds credentials:
// a dotfiles link of a credential file's name, a linked credential folder,
// or a link of another name to one. The path as given is read with its
// ".." taken as written, so that passing through a credential folder on the
// way to an ordinary file asks nothing.
TEST(CredentialFilesTest, EitherNameOfTheFileReadMakesItACredentialFile) {
  const std::string auth = "/home/u/.lumora/auth.json";
  struct Case {
    const char* asked;
    const char* resolved;
    bool credential;
  } cases[] = {
      {"/home/u/.npmrc", "/home/u/dotfiles/npmrc", true},
      {"/home/u/.aws/credentials", "/home/u/sync/aws/credentials", true},
      {"/home/u/.ssh/config", "/home/u/dotfiles/ssh_config", true},
      {"/home/u/pg-link", "/home/u/.pgpass", true},
      {"/home/u/.ssh/../.ssh/id_rsa", "/home/u/.ssh/id_rsa", true},
      {"/home/u/.ssh/id_rsa", "", true},
      {"/home/u/.bashrc", "/home/u/dotfiles/bashrc", false},
      {"/home/u/.ssh/../.bashrc", "/home/u/.bashrc", false},
      {"/home/u/.ssh/../.bashrc", "", false},
      {"/home/u/.aws/../notes/../.profile", "/home/u/.profile", false},
      {"../.ssh/../.bashrc", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesCredentialFile(c.asked, c.resolved, auth), c.credential) << c.asked << " " << c.resolved;
  }
}

// The .pgpass rule follows the file, whichever of its two names says so;
// a file of any other name is of no known format.
TEST(CredentialFilesTest, KnowsAPgpassFileByEitherName) {
  struct Case {
    const char* asked;
    const char* resolved;
    redaction::FileKind kind;
  } cases[] = {
      {"~/.pgpass", "/home/u/.pgpass", redaction::FileKind::kPgpass},
      {"/home/u/.pgpass", "", redaction::FileKind::kPgpass},
      {"/home/u/.pgpass", "/home/u/dotfiles/pgpass", redaction::FileKind::kPgpass},
      {"/home/u/pg-link", "/home/u/.pgpass", redaction::FileKind::kPgpass},
      {"/home/u/.lumora/daemon.log", "/home/u/.lumora/daemon.log", redaction::FileKind::kUnknown},
      {"/home/u/.pgpass.bak", "", redaction::FileKind::kUnknown},
      {"/home/u/.pgpass/notes", "", redaction::FileKind::kUnknown},
      {"", "", redaction::FileKind::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(FileKindOf(c.asked, c.resolved), c.kind) << c.asked << " " << c.resolved;
}

}  // namespace
}  // namespace lumora_doctor::repair::tools
