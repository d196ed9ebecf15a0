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
// A command that prints credential files gets masks of its own: a copy of
// the session's with the secrets those files hold (FindFileSecrets, found by
// the very rules that mask such a file when read_file reads it), which are
// masked wherever the output shows them (redaction/file_secrets.h), before
// any other rule looks at it.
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

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lumora-doctor/src/redaction/file_secrets.h"
#include "lumora-doctor/src/redaction/redact.h"
#include "lumora-doctor/src/redaction/session_secrets.h"
#include "platform/text/known_secrets.h"

namespace lumora_doctor::repair::tools {

// The shortest piece of a secret HoldsSecretPiece looks for.
inline constexpr size_t kMinSecretPiece = 8;

// `text` with `mask` applied to each of its lines separately ("\n" ends a
// line); the line feeds stay where they were.
std::string MaskEachLine(std::string_view text, const std::function<std::string(std::string_view)>& mask);

class SecretMasks {
 public:
  void AddKnownSecret(std::string_view value) { known_.Add(value); }

  // Adds to `secrets` the secrets of a credential file of format `kind`
  // whose text is `file_text`, as the rules of ForPerson find them: a
  // private key's body, and each value a rule masks, with the line it
  // stands on.
  void FindFileSecrets(std::string_view file_text, redaction::FileKind kind, redaction::FileSecrets& secrets) const;
  // Masks `secrets` too, before every other mask, in all masked from now on.
  void AddFileSecrets(redaction::FileSecrets secrets);
  // The file secrets added, null when none were.
  const redaction::FileSecrets* file_secrets() const { return files_.get(); }
  // Whether masking needs whole lines: a format's rules (`kind`), and file
  // secrets that may be words or a key's body, tell a secret by the line it
  // stands on.
  bool NeedsWholeLines(redaction::FileKind kind) const {
    return kind != redaction::FileKind::kUnknown || (files_ != nullptr && files_->NeedsWholeLines());
  }

  // True when `text` holds a known secret (the stored token).
  bool HoldsKnownSecret(std::string_view text) const;
  // True when `text` holds a known secret in any form, or a piece of one:
  // kMinSecretPiece or more of its consecutive characters as they are,
  // percent-encoded (at any depth up to three), in base64 (either
  // alphabet, any alignment) or in hex (either case). For text that leaves
  // the machine where no mask reaches it (a URL the doctor fetches).
  bool HoldsSecretPiece(std::string_view text) const;

  // Every known secret, redaction rule and log mask; the rules of a file
  // format too when `kind` says the text is a file of that format.
  std::string ForModel(std::string_view text, redaction::FileKind kind = redaction::FileKind::kUnknown) const;
  // `json_text` with ForModel applied to every string value (keys and
  // member order unchanged), written back with `indent` (-1: compact). Text
  // that is no JSON is masked as plain text.
  std::string ForModelJson(std::string_view json_text, int indent) const;
  // Known secrets, credentials and keys only; the rules of a file format
  // too when `kind` says the text is a file of that format.
  std::string ForPerson(std::string_view text, redaction::FileKind kind = redaction::FileKind::kUnknown) const;
  // ForPerson of a shell command line, which may also spell a secret in
  // pieces the shell joins ('abc'"def", abc\<newline>def): each word whose
  // quote-removed form holds a known secret reads "(redacted)" as a whole,
  // and the whole line does when the secret spans words.
  std::string ForPersonCommand(std::string_view command_line) const;

  // The most bytes one occurrence of a known secret, or of a file's value
  // masked everywhere, may span in any form.
  size_t LongestForm() const;
  // The known secrets, for a platform::text::SecretStream over text that
  // arrives in pieces; this object must outlive the stream.
  const platform::text::KnownSecrets& known() const { return known_; }

 private:
  using LineRules = std::string (*)(std::string_view, redaction::FileKind);
  // Masks the whole text first, then each of its lines.
  std::string Masked(std::string_view text, LineRules line_rules, redaction::FileKind kind) const;
  // The rules that work on one line, after those on the whole text.
  static std::string MaskLine(std::string_view line, LineRules line_rules, redaction::FileKind kind);

  platform::text::KnownSecrets known_ = redaction::MakeSessionSecrets();
  std::shared_ptr<const redaction::FileSecrets> files_;  // shared by copies, never changed once set
};

// masks->ForPerson(text, kind), or `text` as it is when `masks` is null (a
// caller that masks nothing).
std::string ForPerson(const SecretMasks* masks, std::string_view text,
                      redaction::FileKind kind = redaction::FileKind::kUnknown);
// masks->ForPersonCommand(command_line), or the line as it is.
std::string ForPersonCommand(const SecretMasks* masks, std::string_view command_line);
// masks->NeedsWholeLines(kind), or whether `kind` names a format when
// `masks` is null (its rules are applied all the same).
bool NeedsWholeLines(const SecretMasks* masks, redaction::FileKind kind);

// Cuts that never leave a piece of a known secret in clear: the text is
// masked for the model first (nothing masked when `masks` is null) and cut
// after. A piece of a secret that the window itself cut off stays as it is
// in the masked text, within LongestForm() bytes of the window's edge; those
// bytes are never part of the result. So a caller reads CutMargin() bytes
// more than it keeps: room for those bytes and for masks shorter than what
// they hide.
//
// The first `n` bytes of a text whose start is `head`; `more_after` when the
// text goes on past it; `kind` the kind of file it was read from. Never
// splits a UTF-8 character.
std::string MaskedHead(const SecretMasks* masks, std::string_view head, bool more_after, size_t n,
                       redaction::FileKind kind = redaction::FileKind::kUnknown);
// The last `n` bytes of a stream whose end is `tail`, after "…(truncated)…\n"
// when more came before them; `dropped_before` when bytes came before
// `tail`; `kind` the kind of file the stream shows (the first line of a
// window of such a stream, or of any stream when NeedsWholeLines(masks,
// kind), is left out once the window is masked: it may be the end of a
// line whose secret only the whole line shows). `tail` is cut to whole
// characters first.
std::string MaskedTail(const SecretMasks* masks, std::string_view tail, bool dropped_before, size_t n,
                       redaction::FileKind kind = redaction::FileKind::kUnknown);
// Twice LongestForm(); 0 when `masks` is null.
size_t CutMargin(const SecretMasks* masks);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_MASKS_H_
