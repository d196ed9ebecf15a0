// -----------------------------------------------------------------------------
// File: api_error.h
// -----------------------------------------------------------------------------
//
// The error an OpenAI-compatible API answers with: the request line, the
// status and the "error" member of the answer's JSON body, as one text.
//
// Example:
//
//   APIError("POST", "https://api.example.com/v1/chat/completions", 401,
//            R"({"error":{"message":"bad key"}})");
//   // POST "https://api.example.com/v1/chat/completions": 401 Unauthorized {"message":"bad key"}
//
// Pure functions; safe from any thread.

#ifndef KELVAR_MODEL_OPENAI_API_API_ERROR_H_
#define KELVAR_MODEL_OPENAI_API_API_ERROR_H_

#include <string>
#include <string_view>

#include "platform/error.h"

namespace kelvar::model::openai_api {

// The error code of API errors.
inline constexpr std::string_view kAPIErrorCode = "openai_api_error";

// "<method> <quoted url>: <status> <reason> <error member>": the URL with its
// user information masked and quoted by platform::text::Quote, the standard reason phrase
// of the status (empty for a code without one), and the raw JSON text of the
// body's top-level "error" member (empty when the body has none or is no JSON
// object). Carries kAPIErrorCode.
platform::Error APIError(std::string_view method, std::string_view url, int status, std::string_view body);

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_API_ERROR_H_
