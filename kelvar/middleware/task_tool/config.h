// -----------------------------------------------------------------------------
// File: config.h
// -----------------------------------------------------------------------------
//
// Settings of the task tool: where the outside task runner is, what the tool
// is called, how often a submit is tried, how often and how long a task is
// polled, and the callbacks with which an embedding program adds headers,
// ids and payload members to each submit. A blank text and a zero or
// negative number mean the default (WithDefaults).
//
// Example:
//
//   Config cfg{.api_base = "https://runner.example/", .poll_interval = std::chrono::milliseconds(500)};
//   Config effective = WithDefaults(cfg);   // api_base "https://runner.example", 3 submit attempts
//
// Plain values; the callbacks are called from tool tasks, several at once,
// and must be safe for that.

#ifndef KELVAR_MIDDLEWARE_TASK_TOOL_CONFIG_H_
#define KELVAR_MIDDLEWARE_TASK_TOOL_CONFIG_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kelvar/tool/request.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"

namespace kelvar::middleware::task_tool {

// The tool's arguments as the model wrote them.
struct InvokeArgs {
  std::string type;    // "type"
  std::string prompt;  // "prompt"
};

using Duration = std::chrono::nanoseconds;
using StringProvider = std::function<std::string(const platform::cancel::Context&, const tool::Request&)>;
using HeaderProvider =
    std::function<std::map<std::string, std::string>(const platform::cancel::Context&, const tool::Request&)>;
// Entries to set into the submit's payload (an object); null entries are skipped.
using PayloadProvider =
    std::function<nlohmann::json(const platform::cancel::Context&, const tool::Request&, const InvokeArgs&)>;

// Settings keys (YAML and JSON) in the comments.
struct Config {
  std::string tool_name{};    // "tool_name": default "task_tool"
  std::string description{};  // "description"
  // Not serialised; without it a client limited to `timeout` per request.
  std::optional<platform::http::Client> client{};
  Duration timeout{0};               // "timeout": default 30 s; only for the client made here
  std::string api_base{};            // "api_base": trimmed, trailing "/" removed; required by every call
  std::string submit_path{};         // "submit_path": default "/api/v1/tasks/submit"
  std::string status_path_format{};  // "status_path_format": one "%s"; default "/api/v1/tasks/%s"
  std::map<std::string, std::string> default_headers{};  // "default_headers"
  HeaderProvider header_provider{};                      // not serialised
  StringProvider workspace_id_provider{};                // not serialised
  StringProvider idempotency_provider{};                 // not serialised
  PayloadProvider payload_provider{};                    // not serialised
  int64_t submit_max_retries = 0;  // "submit_max_retries": default 2 (0 too): 1 + this many attempts
  Duration poll_interval{0};       // "poll_interval": default 2 s
  Duration poll_timeout{0};        // "poll_timeout": default 900 s
};

// `cfg` with the defaults applied and `api_base` normalised. Non-blank texts
// other than `api_base` are kept as given.
Config WithDefaults(Config cfg);

}  // namespace kelvar::middleware::task_tool

#endif  // KELVAR_MIDDLEWARE_TASK_TOOL_CONFIG_H_
