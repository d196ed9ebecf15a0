// -----------------------------------------------------------------------------
// File: message_decoder.h
// -----------------------------------------------------------------------------
//
// The quick reader of a message's JSON text: it reads the text straight into
// the message, without a JSON tree in between, for the shape that messages
// have on disk and on the wire: a role, parts that are "text", "media",
// "tool_call" or "tool_result" envelopes, and metadata. Session transcripts
// are read through it line by line, so their loading costs about what
// parsing their JSON alone would.
//
// It gives the exact result of the general reader (Message::FromJson over a
// parsed tree) or none at all, and shares its rules instead of copying them:
// the text is validated by the JSON reader's own check (platform/json
// Validate, numbers in a double's range), members are found by the one
// member-lookup rule, strings are decoded as the tree decodes them, and each
// part's members come from its record's own table (kMembers). It gives up on
// what the general reader refuses or reads otherwise (invalid JSON, another
// part type, a member of the wrong type), and the caller then reads the text
// the general way, which also gives the error text.
//
// Example:
//
//   Message message;
//   if (!TryDecodeMessage(line, &message)) return Message::FromJson(...);
//
// Stateless and thread-safe.

#ifndef KELVAR_CORE_MESSAGE_DECODER_H_
#define KELVAR_CORE_MESSAGE_DECODER_H_

#include <string_view>

#include "kelvar/core/message.h"

namespace kelvar::core {

// Reads `text` into `*out` (a default Message) and returns true, or returns
// false and leaves `*out` in an unspecified state.
bool TryDecodeMessage(std::string_view text, Message* out);

}  // namespace kelvar::core

#endif  // KELVAR_CORE_MESSAGE_DECODER_H_
