// -----------------------------------------------------------------------------
// File: params.h
// -----------------------------------------------------------------------------
//
// The body of one streamed Responses-API request: the model, the whole
// conversation as input items, the system prompt as instructions, and the
// stream, parallel-tool-calls, temperature, user and tool settings. No
// server-side state is asked for: no store, no previous response id.
//
// Example:
//
//   auto body = BuildParams(ctx, messages, params, client->http(), &client->history());
//   if (!body.ok()) return body.error();   // nothing is sent
//   // {"model":"m","input":[{"role":"user","content":[{"type":"input_text","text":"hi"}]}],
//   //  "instructions":"be brief","stream":true,"parallel_tool_calls":true}
//
// Media parts of user messages: images by provider file id or URL (local
// ones loaded into data: URLs); files, audio and video by provider file id,
// by http(s) URL, or loaded inline (openai_api/media_load.h). Thread-safe; no
// state.

#ifndef KELVAR_MODEL_RESPONSE_PARAMS_H_
#define KELVAR_MODEL_RESPONSE_PARAMS_H_

#include <string>
#include <vector>

#include "kelvar/core/message.h"
#include "kelvar/model/openai_api/call_params.h"
#include "kelvar/model/openai_api/history_items.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace kelvar::model::response {

// The JSON body. Errors (nothing is sent): "model is required";
// "unsupported message role: <role>"; "unsupported user message part:
// <type>", "unsupported user media kind: <kind>", "user message is empty";
// "unsupported assistant message part: <type>"; "tool message missing tool
// result part", "tool result message missing tool_call_id"; "unsupported
// text-only message part: <type>", "text-only message is empty"; and the media
// loading errors. User messages with nothing to send are left out. With `history`, the messages it already holds the
// text of are not written again (history_items.h); the body is the same.
platform::Result<std::string> BuildParams(const platform::cancel::Context& ctx,
                                          const std::vector<core::Message>& messages,
                                          const openai_api::CallParams& params, const platform::http::Client& http,
                                          openai_api::HistoryItems* history);

}  // namespace kelvar::model::response

#endif  // KELVAR_MODEL_RESPONSE_PARAMS_H_
