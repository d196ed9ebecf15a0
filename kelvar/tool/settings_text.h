// -----------------------------------------------------------------------------
// File: settings_text.h
// -----------------------------------------------------------------------------
//
// Small text helpers the middlewares share when they read settings and build
// requests.
//
// Example:
//
//   std::string url = JoinURL(cfg.api_base, "/v1/jobs");        // ".../v1/jobs"
//   std::string id = FirstNonEmpty({final.task_id, submitted.task_id});
//   std::string workspace = StringFromAny(state->data["workspace_id"]);

#ifndef KELVAR_TOOL_SETTINGS_TEXT_H_
#define KELVAR_TOOL_SETTINGS_TEXT_H_

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/utf8.h"

namespace kelvar::tool {

// `base` without its trailing slashes, one "/", and `path` (trimmed) without
// its leading slashes. An empty path gives the base without trailing slashes;
// a path beginning with "http://" or "https://" (exactly, case-sensitive) is
// returned alone, trimmed. `base` is not trimmed.
std::string JoinURL(std::string_view base, std::string_view path);

// The text form of a JSON value, trimmed: "" for null, the text of a string,
// numbers in shortest form ("5", "0.5"), "true"/"false", and the compact JSON
// of lists and objects.
std::string StringFromAny(const nlohmann::json& value);

// The first value that is not blank, trimmed; "" when there is none.
using platform::text::FirstNonEmpty;

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_SETTINGS_TEXT_H_
