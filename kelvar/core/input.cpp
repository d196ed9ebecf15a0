/*
 * Builds the ordered JSON forms of a run's input and its metadata. Members are written in declared
 * order, and the OmitEmpty helpers leave out the empty ones.
 */
#include "kelvar/core/input.h"

#include "kelvar/core/internal/omit_empty.h"

namespace kelvar::core {

using internal::OmitEmpty;
using internal::OmitEmptyMessages;
using nlohmann::ordered_json;

ordered_json ToJson(const InputMetadata& metadata) {
  ordered_json out = ordered_json::object();
  OmitEmpty(out, "language", metadata.language);
  OmitEmpty(out, "country_code", metadata.country_code);
  OmitEmpty(out, "timezone", metadata.timezone);
  OmitEmpty(out, "channel", metadata.channel);
  OmitEmpty(out, "user_id", metadata.user_id);
  OmitEmpty(out, "extra", metadata.extra);
  return out;
}

platform::Result<ordered_json> ToJson(const RunInput& input) {
  ordered_json out = ordered_json::object();
  OmitEmpty(out, "session_id", input.session_id);
  OmitEmpty(out, "message_id", input.message_id);
  OmitEmpty(out, "reply_message_id", input.reply_message_id);
  // A message that fails to encode ends the conversion here, before metadata is written, and its
  // error is returned.
  PLATFORM_RETURN_IF_ERROR(OmitEmptyMessages(out, "messages", input.messages));
  // Metadata is written even when every member is empty, giving "metadata":{}.
  out["metadata"] = ToJson(input.metadata);
  return out;
}

}  // namespace kelvar::core
