// -----------------------------------------------------------------------------
// File: request_log.h
// -----------------------------------------------------------------------------
//
// The record the model client writes for every HTTP attempt of a model call,
// and the sink it goes to. Without a sink nothing is logged; the agent server
// runs without one, since its standard streams carry only protocol lines.
//
// Example:
//
//   RequestLogger log = [](const LLMRequestLog& r) {
//     std::cerr << r.level << " " << r.message << " " << r.url << "\n";
//   };
//   auto model = MakeOpenAI(config, OpenAIOptions{.log = log});
//
// The sink is called on the thread that makes the call, possibly from several
// threads at once; it guards its own state.

#ifndef KELVAR_MODEL_REQUEST_LOG_H_
#define KELVAR_MODEL_REQUEST_LOG_H_

#include <functional>
#include <optional>
#include <string>

#include "platform/error.h"

namespace kelvar::model {

struct LLMRequestLog {
  std::string level{};           // "info", or "error" when the attempt failed
  std::string message{};         // "llm request completed"
  std::string llm_request_id{};  // the request's x-request-id, trimmed; "" when none
  std::string method{};
  std::string url{};                       // with user information masked
  std::optional<int> status_code{};        // when an answer came back
  std::optional<platform::Error> error{};  // the attempt's error, for level "error"
};

using RequestLogger = std::function<void(const LLMRequestLog&)>;

}  // namespace kelvar::model

#endif  // KELVAR_MODEL_REQUEST_LOG_H_
