#include "platform/text/secret_stream.h"

namespace platform::text {

SecretStream::SecretStream(const KnownSecrets& secrets) : secrets_(secrets) {}

std::string SecretStream::Feed(std::string_view piece) {
  held_.append(piece);
  // A cut right after a byte no form holds splits no occurrence.
  size_t cut = held_.size();
  while (cut > 0 && secrets_.MayHold(held_[cut - 1])) --cut;
  std::string out = secrets_.Mask(std::string_view(held_).substr(0, cut));
  held_.erase(0, cut);
  return out;
}

std::string SecretStream::Finish() {
  std::string out = secrets_.Mask(held_);
  held_.clear();
  return out;
}

}  // namespace platform::text
