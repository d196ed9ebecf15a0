// -----------------------------------------------------------------------------
// File: secret_forms.h
// -----------------------------------------------------------------------------
//
// Every form of a set of secret values that a matcher looks for as a string,
// built once per set: each value as it is, its base64 pieces (both alphabets,
// three alignments), its hex (lower- and upper-case) and its UTF-16LE. The
// escapes laid over those strings (EscapeReader) and the line breaks that may
// split them are read by the matcher (SecretStream), not spelled out here.
//
// A form that holds a line break of its own is kept apart from the others:
// it is never looked for split across lines, since the breaks a split match
// keeps after its mask would rebuild it.
//
// Example:
//
//   SecretForms forms({"AT_secret/tok"}, 6);
//   forms.plain().Next(FormAutomaton::kRoot, 'A');
//
// Immutable once built; its members are thread-safe.

#ifndef PLATFORM_TEXT_SECRET_FORMS_H_
#define PLATFORM_TEXT_SECRET_FORMS_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/text/form_automaton.h"

namespace platform::text {

class SecretForms {
 public:
  // The most spaces and tabs a line break that splits a form may carry.
  static constexpr size_t kIndent = 32;

  // The forms of `values`; base64 pieces shorter than `min_size` are left
  // out (they would mask ordinary words).
  SecretForms(const std::vector<std::string>& values, size_t min_size);

  // The forms without line breaks, found split across lines too.
  const FormAutomaton& plain() const { return plain_; }
  // The forms that hold line breaks of their own, found only whole.
  const FormAutomaton& lined() const { return lined_; }

  // Whether a form as it is begins with the byte `c`.
  bool BeginsForm(unsigned char c) const { return plain_.Starts(c) || lined_.Starts(c); }
  // Whether a form, as it is or escaped, may begin at the byte `c`.
  bool Starts(unsigned char c) const { return starts_[c]; }
  // Whether any form, escaped or split, may hold the byte `c`.
  bool MayHold(unsigned char c) const { return held_[c]; }

  // The most bytes one occurrence may span, with the bytes past its end that
  // reading its last escape needs.
  size_t LongestForm() const { return longest_form_; }

 private:
  FormAutomaton plain_;
  FormAutomaton lined_;
  std::array<bool, 256> starts_{};
  std::array<bool, 256> held_{};
  size_t longest_form_ = 0;
};

}  // namespace platform::text

#endif  // PLATFORM_TEXT_SECRET_FORMS_H_
