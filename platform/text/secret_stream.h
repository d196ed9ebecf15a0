// -----------------------------------------------------------------------------
// File: secret_stream.h
// -----------------------------------------------------------------------------
//
// Masks known secrets in a text that arrives in pieces (a child's output
// shown as it comes and logged), exactly as KnownSecrets::Mask would mask the
// whole text: a secret split across two pieces is still found whole.
//
// Feed returns what is final and holds back a tail that may still be the
// start of a secret's form; the tail never grows past
// KnownSecrets::LongestForm() bytes plus the few bytes of one escape still
// being read, so endless output keeps memory bounded. Finish masks the rest.
//
// For any cut of a text into pieces:
//
//   Feed(p1) + Feed(p2) + ... + Feed(pn) + Finish() == Mask(p1 + p2 + ... + pn)
//
// Example:
//
//   SecretStream stream(secrets);
//   while (auto chunk = child.Read()) Show(stream.Feed(*chunk));
//   Show(stream.Finish());
//
// Not thread-safe; `secrets` must outlive the stream and not change while it
// is in use.

#ifndef PLATFORM_TEXT_SECRET_STREAM_H_
#define PLATFORM_TEXT_SECRET_STREAM_H_

#include <string>
#include <string_view>

#include "platform/text/known_secrets.h"

namespace platform::text {

class SecretStream {
 public:
  explicit SecretStream(const KnownSecrets& secrets);

  // The masked text that no later piece can change; the rest is held back.
  std::string Feed(std::string_view piece);

  // The held-back rest, masked. The stream may then be fed a new text.
  std::string Finish();

 private:
  const KnownSecrets& secrets_;
  std::string held_;
};

}  // namespace platform::text

#endif  // PLATFORM_TEXT_SECRET_STREAM_H_
