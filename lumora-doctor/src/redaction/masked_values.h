// -----------------------------------------------------------------------------
// File: masked_values.h
// -----------------------------------------------------------------------------
//
// What the doctor's masks took out of a text: given the text and the same
// text masked, the pieces of the text that the masks' marks ("<redacted>",
// "(redacted)", "<redacted-gh-token>", "<redacted-jwt>") stand for. So the
// values a file holds are found by the very rules that mask it when it is
// read (file_secrets.h masks them again where a command prints them in
// another shape), and no second copy of those rules is needed.
//
// Example:
//
//   MaskedValues("db:5432:*:app:pw", "db:5432:*:app:<redacted>");  // {"pw"}
//
// The masks replace each secret by a mark and change nothing else (the one
// exception, a run of blanks after "Bearer" that becomes one blank, is read
// by the fallback below).

#ifndef LUMORA_DOCTOR_SRC_REDACTION_MASKED_VALUES_H_
#define LUMORA_DOCTOR_SRC_REDACTION_MASKED_VALUES_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumora_doctor::redaction {

// The pieces of `original` that the marks in `masked` replaced, in order;
// none when the two are equal. Each text between two marks is looked for at
// its first place after the value before it. When `masked` cannot be read
// that way, the one piece between what the two texts share at their start
// and at their end.
std::vector<std::string> MaskedValues(std::string_view original, std::string_view masked);

}  // namespace lumora_doctor::redaction

#endif  // LUMORA_DOCTOR_SRC_REDACTION_MASKED_VALUES_H_
