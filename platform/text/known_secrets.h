// -----------------------------------------------------------------------------
// File: known_secrets.h
// -----------------------------------------------------------------------------
//
// Keeps known secret values (a stored token, a key read at start) out of what
// a program shows, logs or sends. A secret can reach output in many forms: a
// peer echoes a request in its error body, a file stores it JSON-escaped, a
// URL carries it percent-encoded, a config holds it in base64, a wrapped
// line splits it. Every form below is found; a text without a secret comes
// back unchanged.
//
// The forms of a value found in a text:
//   - as it is;
//   - JSON-escaped at any depth of nesting: any character as "\uXXXX" (two
//     escaped surrogates beyond the basic plane), the short escapes ("\/",
//     "\"", "\\", "\n", ...), and each of those escaped again inside a JSON
//     string that holds JSON (a run of backslashes before an escape);
//   - percent-encoded: any byte as "%XX", upper- or lower-case hex;
//   - base64, standard or URL-safe alphabet, at any of the three alignments
//     inside a longer base64 text: the characters that only the value's own
//     bytes decide are masked;
//   - split across lines: a line break ("\n" or "\r\n") between any two of
//     its characters.
// The forms may mix within one occurrence (a percent-encoded character next
// to a JSON-escaped one).
//
// Masking costs time linear in the text for a given set of values, whatever
// the text holds (a long run of backslashes included).
//
// Example:
//
//   KnownSecrets secrets("***", 6);
//   secrets.Add(credentials.access_token);
//   secrets.Add(credentials.refresh_token);
//   std::string shown = secrets.Mask(error_body);   // tokens read "***"
//
// Add is not thread-safe; the const members are, once filling is over. Add
// prepares every form once, so each Mask only scans.

#ifndef PLATFORM_TEXT_KNOWN_SECRETS_H_
#define PLATFORM_TEXT_KNOWN_SECRETS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

class KnownSecrets {
 public:
  // Each secret found is replaced by `mask`; values shorter than `min_size`
  // bytes are never taken (they would mask ordinary words).
  KnownSecrets(std::string mask, size_t min_size);

  // Remembers `value` unless it is shorter than min_size or known already.
  void Add(std::string_view value);

  bool empty() const { return values_.empty(); }
  // The values taken, longest first.
  const std::vector<std::string>& values() const { return values_; }

  // Whether any form of any value taken may hold the byte `c`. A text cut
  // right after a byte for which this is false never splits an occurrence,
  // so a writer may mask such pieces apart.
  bool MayHold(char c) const;

  // The most bytes one occurrence of any value taken may span, in any of
  // its forms; 0 while no value is taken. A caller that cuts a text masks
  // at least this many bytes past the cut first (or masks the pieces with a
  // SecretStream), so that no secret is cut in two before it is masked.
  size_t LongestForm() const;

  // `text` with every occurrence of every value, in every form above,
  // replaced by the mask, from left to right (where two start at one place,
  // the longer is masked). The line breaks a split occurrence spans follow
  // its mask, so the text keeps its lines.
  std::string Mask(std::string_view text) const;

 private:
  struct Index;  // every form of every value, built by Add

  std::string mask_;
  size_t min_size_;
  std::vector<std::string> values_;     // longest first
  std::shared_ptr<const Index> index_;  // null while values_ is empty
};

}  // namespace platform::text

#endif  // PLATFORM_TEXT_KNOWN_SECRETS_H_
