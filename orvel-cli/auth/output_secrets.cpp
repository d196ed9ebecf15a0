/*
 * Holds the process-wide set of output secrets as one immutable KnownSecrets behind a shared
 * pointer. Add replaces that pointer copy-on-write under the mutex, so a writer still holding an
 * older snapshot from Current keeps masking with it undisturbed.
 */
#include "orvel-cli/auth/output_secrets.h"

#include <algorithm>
#include <string>

#include "orvel-cli/auth/secret_mask.h"

namespace orvel::auth {

using platform::text::KnownSecrets;

OutputSecrets::OutputSecrets()
    : known_(std::make_shared<const KnownSecrets>(std::string(kSecretMask), kMinSecretSize)) {}

void OutputSecrets::Add(std::string_view secret) {
  if (secret.size() < kMinSecretSize) return;
  std::lock_guard<std::mutex> lock(mu_);
  const auto& values = known_->values();
  if (std::find(values.begin(), values.end(), secret) != values.end()) return;
  // Copying rather than adding in place leaves every snapshot already handed out by Current
  // unchanged.
  auto next = std::make_shared<KnownSecrets>(*known_);
  next->Add(secret);
  known_ = std::move(next);
}

std::shared_ptr<const KnownSecrets> OutputSecrets::Current() const {
  std::lock_guard<std::mutex> lock(mu_);
  return known_;
}

void AddStoredTokens(OutputSecrets& secrets, const CredentialsMap& all) {
  for (const auto& [key, creds] : all) {
    for (std::string_view token : SessionTokens(creds)) secrets.Add(token);
  }
}

OutputSecrets& ProcessOutputSecrets() {
  // A function-local static, so it is built once, on first use, even with many threads.
  static OutputSecrets secrets;
  return secrets;
}

}  // namespace orvel::auth
