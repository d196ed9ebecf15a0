// -----------------------------------------------------------------------------
// File: masked_output.h
// -----------------------------------------------------------------------------
//
// Where the server's lines leave it: every response and notification line is
// written through here, with the server's secrets (secrets.h) masked, so a
// new message needs no mask of its own. A line is masked once it is built,
// before its feed is added: the matcher finds a secret in the JSON-escaped
// form the line holds it in. A line in pieces (out_line.h) is masked as one
// text that arrives in pieces (secret_stream.h), exactly as it would be
// joined, without joining them.
//
// Example:
//
//   WriteMaskedLine(out, secrets.get(), ErrorLine("", kParseError, text));
//
// Stateless; the writer queues the lines and writes them in order (codec.h).

#ifndef KELVAR_SERVER_MASKED_OUTPUT_H_
#define KELVAR_SERVER_MASKED_OUTPUT_H_

#include <string>

#include "kelvar-server/codec.h"
#include "kelvar-server/out_line.h"
#include "platform/text/known_secrets.h"

namespace kelvar_server {

// `line` with every value of `secrets` masked, as it would be masked joined.
OutLine MaskedLine(const platform::text::KnownSecrets& secrets, const OutLine& line);

// Queues `line` (without its line feed) as LineWriter::WriteLine does, with
// every value of `secrets` masked; moved in as it is when `secrets` is null
// or empty.
void WriteMaskedLine(LineWriter& out, const platform::text::KnownSecrets* secrets, OutLine line);
void WriteMaskedLine(LineWriter& out, const platform::text::KnownSecrets* secrets, std::string line);

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_MASKED_OUTPUT_H_
