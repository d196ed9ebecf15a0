// -----------------------------------------------------------------------------
// File: call_params.h
// -----------------------------------------------------------------------------
//
// The settings of one streamed model call as both wire protocols take them
// from the model client: the merged call options plus the per-request HTTP
// headers.
//
// Example:
//
//   CallParams params{.system = opts.system, .model = opts.model,
//                     .parallel_tool_calls = opts.ParallelToolCallsEnabled()};
//   if (!request_id.empty()) params.headers.Set("x-request-id", request_id);
//   auto reader = completion::MakeStreaming(ctx, client, messages, params);
//
// A plain record; copy it freely.

#ifndef KELVAR_MODEL_OPENAI_API_CALL_PARAMS_H_
#define KELVAR_MODEL_OPENAI_API_CALL_PARAMS_H_

#include <optional>
#include <string>
#include <vector>

#include "kelvar/tool/definition.h"
#include "platform/http/headers.h"

namespace kelvar::model::openai_api {

struct CallParams {
  std::string system{};                      // system prompt; "" sends none
  std::string model{};                       // required
  std::string user{};                        // end-user id; "" sends none
  std::optional<double> temperature{};       // sent when present
  std::vector<tool::DefinitionPtr> tools{};  // null entries are skipped
  bool parallel_tool_calls = true;           // always sent
  platform::http::Headers headers{};         // extra headers of this request
};

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_CALL_PARAMS_H_
