// -----------------------------------------------------------------------------
// File: masked_output.h
// -----------------------------------------------------------------------------
//
// Where the server's lines leave it: every response and notification line is
// written through here, with the server's secrets (secrets.h) masked, so a
// new message needs no mask of its own. A line is masked whole, once it is
// built: the matcher finds a secret in the JSON-escaped form the line holds
// it in.
//
// Example:
//
//   WriteMaskedLine(out, secrets.get(), ErrorLine("", kParseError, text));
//   WriteMaskedJoined(out, secrets.get(), ResponseLine::Error(id, code, message, detail).Pieces());
//
// Stateless; the writer serialises the lines (codec.h).

#ifndef KELVAR_SERVER_MASKED_OUTPUT_H_
#define KELVAR_SERVER_MASKED_OUTPUT_H_

#include <span>
#include <string>
#include <string_view>

#include "kelvar-server/codec.h"
#include "platform/text/known_secrets.h"

namespace kelvar_server {

// Writes `line` (without its line feed) as LineWriter::WriteLine does, with
// every value of `secrets` masked; as it is when `secrets` is null or empty.
void WriteMaskedLine(LineWriter& out, const platform::text::KnownSecrets* secrets, std::string line);

// Writes `pieces` as one line as LineWriter::WriteJoined does, with every
// value of `secrets` masked as in the joined line. Pieces are masked apart
// wherever no occurrence can span them (either byte at their meeting is one
// no form of a secret holds), so a huge piece costs one masked copy and is
// never joined to the others first.
void WriteMaskedJoined(LineWriter& out, const platform::text::KnownSecrets* secrets,
                       std::span<const std::string_view> pieces);

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_MASKED_OUTPUT_H_
