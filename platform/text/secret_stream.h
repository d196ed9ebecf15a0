// -----------------------------------------------------------------------------
// File: secret_stream.h
// -----------------------------------------------------------------------------
//
// Masks known secrets in a text that arrives in pieces (a child's output
// shown as it comes and logged), exactly as KnownSecrets::Mask masks the
// whole text: a secret split across two pieces is still found whole. For any
// cut of a text into pieces:
//
//   Feed(p1) + Feed(p2) + ... + Feed(pn) + Finish() == Mask(p1 + p2 + ... + pn)
//
// Feed returns the masked text that no later piece can change and holds back
// the tail that may still be the start of a secret's form: the bytes since
// the start of the earliest occurrence that may still be under way, and those
// of an escape not read to its end. That tail never holds more than
// KnownSecrets::LongestForm() bytes (forms have bounded depth: see
// known_secrets.h), so endless output keeps memory bounded; a text in which
// nothing may start a form is passed on at once.
//
// Example:
//
//   SecretStream stream(secrets);
//   while (auto chunk = child.Read()) Show(stream.Feed(*chunk));
//   Show(stream.Finish());
//
// The stream masks by the values `secrets` held when it was made. Not
// thread-safe; `secrets` must outlive the stream.

#ifndef PLATFORM_TEXT_SECRET_STREAM_H_
#define PLATFORM_TEXT_SECRET_STREAM_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/text/known_secrets.h"

namespace platform::text {

class SecretStream {
 public:
  explicit SecretStream(const KnownSecrets& secrets);
  ~SecretStream();
  SecretStream(const SecretStream&) = delete;
  SecretStream& operator=(const SecretStream&) = delete;

  // The masked text that no later piece can change; the rest is held back.
  std::string Feed(std::string_view piece);

  // The held-back rest, masked. The stream may then be fed a new text.
  std::string Finish();

 private:
  class Scan;  // the matchers' state over the text so far

  std::unique_ptr<Scan> scan_;  // null when there is no value to look for
};

}  // namespace platform::text

#endif  // PLATFORM_TEXT_SECRET_STREAM_H_
