#include "orvel-cli/auth/secret_mask.h"

#include <vector>

namespace orvel::auth {

std::string MaskSecrets(std::string_view text, std::initializer_list<std::string_view> secrets) {
  std::string out(text);
  for (std::string_view secret : secrets) {
    if (secret.size() < kMinSecretSize) continue;
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + kSecretMask.size())) {
      out.replace(at, secret.size(), kSecretMask);
    }
  }
  return out;
}

platform::Error MaskSecrets(const platform::Error& error, std::initializer_list<std::string_view> secrets) {
  std::vector<const platform::Error*> layers;
  for (const platform::Error* e = &error; e != nullptr; e = e->cause()) layers.push_back(e);
  platform::Error masked(MaskSecrets(layers.back()->message(), secrets), layers.back()->code());
  for (auto it = layers.rbegin() + 1; it != layers.rend(); ++it) {
    masked = platform::Wrap(MaskSecrets((*it)->message(), secrets), std::move(masked), (*it)->code());
  }
  return masked;
}

std::string_view BearerToken(std::string_view authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  if (authorization.substr(0, kBearer.size()) != kBearer) return {};
  return authorization.substr(kBearer.size());
}

}  // namespace orvel::auth
