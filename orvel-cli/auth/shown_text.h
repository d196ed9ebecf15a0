// -----------------------------------------------------------------------------
// File: shown_text.h
// -----------------------------------------------------------------------------
//
// Outside text (a platform's names, messages and answers) made ready to be
// shown, with the token mask applied first. A token the platform echoes split
// across lines holds a raw line break; once that break is written as "\n" (a
// visible escape or a JSON escape) the mask no longer sees a split token, so
// every visible or escaped form that orvel-cli produces of outside text is
// produced here, from the masked raw text. The writers of standard output and
// standard error (masked_output.h) mask once more as text leaves the program.
//
// The mask is every token of the process (output_secrets.h) unless one is
// given.
//
// Example:
//
//   out << "common_resp.msg: " << ShownText(resp.msg) << "\n";   // one line
//   out << ShownLines(markdown);                                  // lines kept
//   out << ShownJSON(platform::json::Write(answer)) << "\n";      // strings masked, then escaped
//   out << MaskedJSON(raw_answer) << "\n";                        // as sent, but for tokens
//   std::string name = MaskThenCut(file_name, 64);                // no prefix of a token
//
// Pure functions of their input and the secrets; thread-safe.

#ifndef ORVEL_CLI_AUTH_SHOWN_TEXT_H_
#define ORVEL_CLI_AUTH_SHOWN_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/known_secrets.h"

namespace orvel::auth {

// `text` with every token of the process masked.
std::string MaskedRaw(std::string_view text);

// Masked, then made visible on one line (platform/text/visible_text.h
// MakeVisible): a line break reads "\n".
std::string ShownText(std::string_view text);

// Masked, then made visible keeping its line feeds and tabs.
std::string ShownLines(std::string_view text);

// A JSON text (or a piece of one that starts and ends outside a string) with
// every string that holds an escaped line break or an escaped ampersand
// ("\u0026"), member names included, decoded, masked as raw text and
// written again with the JSON writer's escapes. The mask finds every JSON
// escape of a token's own characters in the escaped text as it leaves the
// program (masked_output.h), but a break laid into a token is a form of it
// only while it is a break, and an HTML reference of a token's characters
// only while its "&" is one; decoding only those strings keeps a 64 MiB
// answer at one pass. DEL, the C1 controls and
// the bidirectional marks and overrides (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069), which the JSON writer leaves raw, are escaped as \uXXXX
// like the other control characters. Everything outside strings is kept.
std::string ShownJSON(std::string_view json);
std::string ShownJSON(std::string_view json, const platform::text::KnownSecrets& secrets);

// For answers passed on as the platform wrote them: the strings as ShownJSON
// masks them, written again only where the mask changed them; every other
// byte is kept.
std::string MaskedJSON(std::string_view json);

// `text` masked, then cut to at most `max_bytes` bytes without splitting a
// UTF-8 character: a cut made before the mask would leave a token's prefix in
// clear.
std::string MaskThenCut(std::string_view text, size_t max_bytes);
std::string MaskThenCut(std::string_view text, size_t max_bytes, const platform::text::KnownSecrets& secrets);

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_SHOWN_TEXT_H_
