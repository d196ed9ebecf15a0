// -----------------------------------------------------------------------------
// File: result_code.h
// -----------------------------------------------------------------------------
//
// The platform's result codes (an answer envelope's "code", the "code" of
// common_resp and biz_resp, the document centre's "code") are integers as
// written. A number with a fraction or an exponent names no code, though its
// value may read as one: 0.0, 0e5 and 1e-400 would all pass for the success
// code 0. Every reader of a result code asks here first, whether it holds
// the answer as a tree or as raw text.
//
// Example:
//
//   PLATFORM_RETURN_IF_ERROR(errcode::CheckIntegerCode(reader.Find("code"), "code"));
//   PLATFORM_RETURN_IF_ERROR(reader.Get("code", &code));

#ifndef ORVEL_CLI_ERRCODE_RESULT_CODE_H_
#define ORVEL_CLI_ERRCODE_RESULT_CODE_H_

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"

namespace orvel::errcode {

// Fails with "json: cannot unmarshal number into field <key> of type int64"
// when the member `key` (null when absent) is a number not written as an
// integer (platform::json::IsIntegerAsWritten); anything else passes, for the
// reader's own checks.
platform::Status CheckIntegerCode(const nlohmann::json* value, std::string_view key);

// The same for a member's raw JSON text.
platform::Status CheckIntegerCode(std::string_view raw, std::string_view key);

}  // namespace orvel::errcode

#endif  // ORVEL_CLI_ERRCODE_RESULT_CODE_H_
