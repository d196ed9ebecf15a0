/*
 * Masks strings and errors against a matcher built afresh from each caller's list, and keeps
 * HeldSecrets, a per-client list whose entries also join the process-wide OutputSecrets. Error
 * masking walks the cause chain down to its innermost error, then rebuilds the chain outward,
 * masking each layer's message and keeping its code.
 */
#include "orvel-cli/auth/secret_mask.h"

#include <algorithm>

#include "orvel-cli/auth/output_secrets.h"
#include "platform/text/known_secrets.h"

namespace orvel::auth {
namespace {

using platform::text::KnownSecrets;

template <typename Range>
KnownSecrets Known(const Range& secrets) {
  // The same mask and minimum size as OutputSecrets, so both mask alike.
  KnownSecrets known{std::string(kSecretMask), kMinSecretSize};
  for (std::string_view secret : secrets) known.Add(secret);
  return known;
}

platform::Error MaskError(const platform::Error& error, const KnownSecrets& known) {
  // With no secrets the error is returned as is, skipping the rebuild.
  if (known.empty()) return error;
  std::vector<const platform::Error*> layers;
  for (const platform::Error* e = &error; e != nullptr; e = e->cause()) layers.push_back(e);
  // For A caused by B caused by C, layers is [A, B, C]: C is masked first, then B wraps it, then A
  // wraps that.
  platform::Error masked(known.Mask(layers.back()->message()), layers.back()->code());
  for (auto it = layers.rbegin() + 1; it != layers.rend(); ++it) {
    masked = platform::Wrap(known.Mask((*it)->message()), std::move(masked), (*it)->code());
  }
  return masked;
}

}  // namespace

std::string MaskSecrets(std::string_view text, std::initializer_list<std::string_view> secrets) {
  return Known(secrets).Mask(text);
}

std::string MaskSecretList(std::string_view text, const std::vector<std::string>& secrets) {
  return Known(secrets).Mask(text);
}

platform::Error MaskSecrets(const platform::Error& error, std::initializer_list<std::string_view> secrets) {
  return MaskError(error, Known(secrets));
}

platform::Error MaskSecretList(const platform::Error& error, const std::vector<std::string>& secrets) {
  return MaskError(error, Known(secrets));
}

std::string_view BearerToken(std::string_view authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  // substr clamps on a shorter header, so nothing throws; the prefix match is case-sensitive:
  // "Bearer abc" gives "abc", "bearer abc" gives "".
  if (authorization.substr(0, kBearer.size()) != kBearer) return {};
  return authorization.substr(kBearer.size());
}

HeldSecrets& HeldSecrets::operator=(const HeldSecrets& other) {
  if (this == &other) return *this;
  // Copying before taking this lock means the two objects' mutexes are never held together.
  std::vector<std::string> copy = other.List();
  std::lock_guard<std::mutex> lock(mu_);
  secrets_ = std::move(copy);
  return *this;
}

void HeldSecrets::Add(std::string_view secret) {
  if (secret.size() < kMinSecretSize) return;
  // Whatever a client holds, the program never shows.
  ProcessOutputSecrets().Add(secret);
  std::lock_guard<std::mutex> lock(mu_);
  if (std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) secrets_.emplace_back(secret);
}

std::vector<std::string> HeldSecrets::List() const {
  std::lock_guard<std::mutex> lock(mu_);
  return secrets_;
}

}  // namespace orvel::auth
