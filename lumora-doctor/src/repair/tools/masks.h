// -----------------------------------------------------------------------------
// File: masks.h
// -----------------------------------------------------------------------------
//
// What the repair rounds let out of the machine, and in which form. Text for
// the model passes every redaction rule and the known-secret mask; text for
// the person at the terminal (an approval block, an installer's last lines)
// passes the credential masks only, so their own paths and addresses still
// read as theirs. The known secrets (in every form they take, a token split
// across two lines included) and private key blocks are masked in the whole
// text first; the other rules then work line by line, so that a match never
// runs into the next line. JSON is masked value by value before it is
// encoded: a rule then never sees escaped line breaks or quotes, so a secret
// at the start of a later line is found and the lines after a match stay
// whole.
//
// Example:
//
//   SecretMasks masks;
//   masks.AddKnownSecret(auth.token);
//   std::string sent = masks.ForModelJson(tool_result_json, -1);
//   std::string shown = masks.ForPerson(command_line);
//
// A SecretMasks is filled before the rounds start and only read afterwards;
// reading is safe from several threads.

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_MASKS_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_MASKS_H_

#include <functional>
#include <string>
#include <string_view>

#include "lumora-doctor/src/redaction/session_secrets.h"
#include "platform/text/known_secrets.h"

namespace lumora_doctor::repair::tools {

// `text` with `mask` applied to each of its lines separately ("\n" ends a
// line); the line feeds stay where they were.
std::string MaskEachLine(std::string_view text, const std::function<std::string(std::string_view)>& mask);

class SecretMasks {
 public:
  void AddKnownSecret(std::string_view value) { known_.Add(value); }

  // True when `text` holds a known secret (the stored token).
  bool HoldsKnownSecret(std::string_view text) const;

  // Every known secret, redaction rule and log mask.
  std::string ForModel(std::string_view text) const;
  // `json_text` with ForModel applied to every string value (keys and
  // member order unchanged), written back with `indent` (-1: compact). Text
  // that is no JSON is masked as plain text.
  std::string ForModelJson(std::string_view json_text, int indent) const;
  // Known secrets, credentials and keys only.
  std::string ForPerson(std::string_view text) const;

 private:
  // Masks the whole text first, then each of its lines.
  std::string Masked(std::string_view text, std::string (*line_rules)(std::string_view)) const;

  platform::text::KnownSecrets known_ = redaction::MakeSessionSecrets();
};

// masks->ForPerson(text), or `text` as it is when `masks` is null (a caller
// that masks nothing).
std::string ForPerson(const SecretMasks* masks, std::string_view text);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_MASKS_H_
