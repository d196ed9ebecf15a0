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
//   - JSON-escaped at any depth of nesting up to four (fifteen backslashes
//     before the letter): any character as "\uXXXX" (two escaped surrogates
//     beyond the basic plane), the short escapes ("\/", "\"", "\\", "\n",
//     ...), and each of those escaped again inside a JSON string that holds
//     JSON (a run of backslashes before an escape);
//   - HTML character references: "&#47;", "&#x2F;" (any case, leading zeros)
//     and the names of ASCII punctuation ("&sol;", "&amp;", "&lowbar;", ...),
//     their '&' as it is or JSON-escaped ("\u0026#47;", as a JSON writer
//     that keeps its strings safe in HTML writes a reference);
//   - percent-encoded, up to three deep ("%2F", "%252F"), over any of the
//     above ("%5C%2F" is the escape "\/"): any byte as "%XX", upper- or
//     lower-case hex;
//   - base64, standard or URL-safe alphabet, at any of the three alignments
//     inside a longer base64 text: the characters that only the value's own
//     bytes decide are masked;
//   - hex of its bytes, lower- or upper-case, as one run;
//   - UTF-16LE (each character's code units, low byte first);
//   - split across lines: between any two of its characters a line break
//     ("\n", "\r\n" or a lone "\r"), with up to 32 spaces or tabs after it,
//     as it is or escaped ("\n" written as backslash-n, at any depth, or
//     percent-encoded); a value that holds line breaks of its own is only
//     found whole.
// The forms may mix within one occurrence (a percent-encoded character next
// to a JSON-escaped one). An escape is read where it starts, one way: an
// escaped backslash before an escape letter (two backslashes, then "n")
// reads as that escape nested, "%2541" as "A". The value as it is is also
// looked for byte by byte, so a value holding a backslash, "%41" or "&amp;"
// is found as it is whatever comes before it; its escaped forms may read
// another way.
//
// Masking costs time linear in the text, whatever the values and the text
// hold (a long run of backslashes, a text that repeats a value's period);
// adding a value costs time linear in the total size of the values' forms.
// LongestForm bounds the bytes one occurrence may span, so a text that
// arrives in pieces can be masked as it comes (secret_stream.h).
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

class SecretForms;
class SecretStream;

class KnownSecrets {
 public:
  // Each secret found is replaced by `mask`; values shorter than `min_size`
  // bytes are never taken (they would mask ordinary words).
  KnownSecrets(std::string mask, size_t min_size);

  // Remembers `value` unless it is shorter than min_size or known already.
  void Add(std::string_view value);
  // Add of each of `values`, their forms prepared once for them all (Add
  // prepares the forms of every value taken so far, each time).
  void AddAll(const std::vector<std::string>& values);

  bool empty() const { return values_.empty(); }
  // The values taken, longest first.
  const std::vector<std::string>& values() const { return values_; }

  // Whether any form of any value taken may hold the byte `c` (its escapes,
  // line breaks and indentation included). A text cut right after a byte for
  // which this is false never splits an occurrence, so a writer may mask such
  // pieces apart.
  bool MayHold(char c) const;

  // The most bytes one occurrence of any value taken may span, in any of
  // its forms, with the few bytes past its end that reading its last escape
  // needs; 0 while no value is taken. Forms are bounded (escapes fifteen
  // backslashes and three percent-encodings deep, 32 spaces or tabs after a
  // line break), so this is finite: for the widest form of the longest value
  // (its hex, two characters a byte), every character written in the
  // longest escape and every gap between two characters split by the
  // longest escaped line break. A caller that cuts a text reads at least
  // this many bytes past the cut and masks them with it (or masks the pieces
  // with a SecretStream), so that no secret is cut in two before it is
  // masked.
  size_t LongestForm() const;

  // `text` with every occurrence of every value, in every form above,
  // replaced by the mask, from left to right (where two start at one place,
  // the longer is masked). The line breaks a split occurrence spans follow
  // its mask, so the text keeps its lines.
  std::string Mask(std::string_view text) const;

 private:
  friend class SecretStream;  // masks with forms_ and mask_

  std::string mask_;
  size_t min_size_;
  std::vector<std::string> values_;           // longest first
  std::shared_ptr<const SecretForms> forms_;  // null while values_ is empty
};

}  // namespace platform::text

#endif  // PLATFORM_TEXT_KNOWN_SECRETS_H_
