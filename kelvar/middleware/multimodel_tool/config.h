// -----------------------------------------------------------------------------
// File: config.h
// -----------------------------------------------------------------------------
//
// Settings of the media-generation tool: where the outside generation API
// is and how it is authorised, what the tool is called, how many resources
// one call may ask for, how often and how many times a task is polled, and
// whether the agent's model is asked for follow-up prompts afterwards. A
// blank text and a zero or negative number mean the default (WithDefaults).
//
// Example:
//
//   Config cfg{.llm = model, .api_base = "https://gen.example/", .service_account = "sa-key"};
//   Config effective = WithDefaults(cfg);   // api_base "https://gen.example", 300 polls 2 s apart
//
// Plain values.

#ifndef KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_CONFIG_H_
#define KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_CONFIG_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "kelvar/model/model.h"
#include "platform/http/client.h"

namespace kelvar::middleware::multimodel_tool {

using Duration = std::chrono::nanoseconds;

// Settings keys (YAML and JSON) in the comments.
struct Config {
  std::string tool_name{};    // "tool_name": default "multimodel_tool"
  std::string description{};  // "description"
  // Not serialised; without it a client limited to `timeout` per request.
  std::optional<platform::http::Client> client{};
  Duration timeout{0};              // "timeout": default 900 s; only for the client made here
  model::ModelPtr llm{};            // not serialised; only for prompt suggestions
  std::string api_base{};           // "api_base": trimmed, trailing "/" removed
  std::string service_account{};    // "service_account": trimmed; sent as a bearer key
  std::string project{};            // "project": trimmed; sent as X-Project
  int64_t prompts_guide_count = 0;  // "prompts_guide_count": 0 or less turns suggestions off; at most 5 are asked
  int64_t poll_max = 0;             // "poll_max": default 300 status requests per task
  Duration poll_interval{0};        // "poll_interval": default 2 s
  int64_t max_resource_count = 0;   // "max_resource_count": default 10
};

// `cfg` with the defaults applied and the three service texts trimmed
// (api_base also without trailing "/"). Other non-blank texts are kept as
// given; prompts_guide_count is kept as it is.
Config WithDefaults(Config cfg);

}  // namespace kelvar::middleware::multimodel_tool

#endif  // KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_CONFIG_H_
