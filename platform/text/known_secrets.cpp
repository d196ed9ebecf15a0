/*
 * Holds the secret values and masks text with them: AddAll filters and sorts the values and
 * rebuilds a shared SecretForms, which MayHold, LongestForm and Mask then read.
 */
#include "platform/text/known_secrets.h"

#include <algorithm>

#include "platform/text/secret_forms.h"
#include "platform/text/secret_stream.h"

namespace platform::text {

KnownSecrets::KnownSecrets(std::string mask, size_t min_size) : mask_(std::move(mask)), min_size_(min_size) {}

void KnownSecrets::Add(std::string_view value) { AddAll({std::string(value)}); }

void KnownSecrets::AddAll(const std::vector<std::string>& values) {
  bool added = false;
  for (const std::string& value : values) {
    // The empty check matters only when min_size_ is 0.
    if (value.size() < min_size_ || value.empty()) continue;
    // values_ already holds this batch's earlier values, so a value repeated within one call is
    // dropped too.
    if (std::find(values_.begin(), values_.end(), value) != values_.end()) continue;
    values_.push_back(value);
    added = true;
  }
  // With nothing new taken, forms_ stays as it was and nothing is rebuilt.
  if (!added) return;
  std::stable_sort(values_.begin(), values_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  forms_ = std::make_shared<const SecretForms>(values_, min_size_);
}

bool KnownSecrets::MayHold(char c) const { return forms_ != nullptr && forms_->MayHold(static_cast<unsigned char>(c)); }

size_t KnownSecrets::LongestForm() const { return forms_ == nullptr ? 0 : forms_->LongestForm(); }

std::string KnownSecrets::Mask(std::string_view text) const {
  if (forms_ == nullptr || text.empty()) return std::string(text);
  SecretStream stream(*this);
  // Mask is Feed over the whole text followed by Finish, the same path a streamed writer takes.
  std::string out = stream.Feed(text);
  out += stream.Finish();
  return out;
}

}  // namespace platform::text
