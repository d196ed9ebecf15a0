// -----------------------------------------------------------------------------
// File: output_secrets.h
// -----------------------------------------------------------------------------
//
// The secrets that no output of orvel-cli may show: every token of auth.json
// (all clouds and environments, read when the program starts) and every
// token the program reads or receives later (a sign-in, a renewal, the code
// of an exchange). The writers of standard output and standard error
// (masked_output.h) mask against the current set, in every form a token
// takes (platform/text/known_secrets.h).
//
// Example:
//
//   OutputSecrets& secrets = ProcessOutputSecrets();
//   AddStoredTokens(secrets, *store.ReadAll());       // at start
//   secrets.Add(fresh.access_token);                  // a token answer
//   secrets.Current()->Mask(text);                    // tokens read "***"
//
// Standard output and standard error belong to the whole process, and tokens
// arrive from any client on any thread, so there is one set per process
// (ProcessOutputSecrets). It only grows. Thread-safe.

#ifndef ORVEL_CLI_AUTH_OUTPUT_SECRETS_H_
#define ORVEL_CLI_AUTH_OUTPUT_SECRETS_H_

#include <memory>
#include <mutex>
#include <string_view>

#include "orvel-cli/auth/credentials.h"
#include "platform/text/known_secrets.h"

namespace orvel::auth {

class OutputSecrets {
 public:
  OutputSecrets();

  // Takes `secret` unless it is shorter than kMinSecretSize (secret_mask.h)
  // or known already.
  void Add(std::string_view secret);

  // The matcher of the secrets taken so far. It never changes: each new
  // secret replaces it with a new one, so a writer may keep it while it
  // masks.
  std::shared_ptr<const platform::text::KnownSecrets> Current() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const platform::text::KnownSecrets> known_;  // guarded by mu_
};

// Takes the access, refresh and id tokens of every entry of `all`.
void AddStoredTokens(OutputSecrets& secrets, const CredentialsMap& all);

// The one set of this process.
OutputSecrets& ProcessOutputSecrets();

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_OUTPUT_SECRETS_H_
