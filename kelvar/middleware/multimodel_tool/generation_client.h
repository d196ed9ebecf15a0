// -----------------------------------------------------------------------------
// File: generation_client.h
// -----------------------------------------------------------------------------
//
// The HTTP side of the media tool: submitting one generation task to the
// outside generation API and polling it until it completes, fails or runs
// out of polls. Every answer is read up to kMaxAnswerBytes, so a service that
// sends without end cannot exhaust our memory; a task id from the service is
// escaped as one path segment in the poll URL.
//
// Example:
//
//   GenerationClient service(cfg, client);
//   auto id = service.Submit(ctx, headers, body);
//   auto done = service.Poll(ctx, headers, model, *id, body, [&](double progress) { return Emit(...); });
//
// Polling stops at once when `ctx` ends, also in the middle of a pause.
//
// Thread-safety: immutable; any number of tasks use one client at once.

#ifndef KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_GENERATION_CLIENT_H_
#define KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_GENERATION_CLIENT_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "kelvar/middleware/multimodel_tool/config.h"
#include "kelvar/middleware/multimodel_tool/task_response.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace kelvar::middleware::multimodel_tool {

// The most of an answer that is read; more fails the read with "response
// body exceeds 8388608 bytes".
inline constexpr size_t kMaxAnswerBytes = 8 << 20;

using Headers = std::map<std::string, std::string>;
// Told the progress of a pending task before each pause; an error ends the
// polling with that error as it is.
using ProgressFunc = std::function<platform::Status(double progress)>;

class GenerationClient {
 public:
  // `cfg` must have its defaults applied.
  GenerationClient(Config cfg, platform::http::Client client) : cfg_(std::move(cfg)), client_(std::move(client)) {}

  // POSTs `body` to <api_base>/model/v1/generation once and gives the task id
  // as the service wrote it. Errors: "create submit request: ...", "submit
  // HTTP request: ...", "read submit response: ...", "submit HTTP <code>:
  // <body, at most 2048 bytes>", "decode submit response: ...", "task
  // failed: <summary>", "submit response missing task id".
  platform::Result<std::string> Submit(const platform::cancel::Context& ctx, const Headers& headers,
                                       const std::string& body) const;

  // The poll URL of a task.
  std::string PollUrl(std::string_view task_id) const;

  // GETs the task at once and then every poll_interval while it is "pending"
  // or "in_progress", at most poll_max times. Errors: "timeout after <n>
  // polls for request <body, at most 512 bytes>", the context's error,
  // "create poll request: ...", "poll HTTP request: ...", "read poll
  // response: ...", "poll HTTP <code>: <body>", "decode poll response: ...",
  // "task failed: <summary>", "unknown task status \"<status>\"", the
  // progress callback's error, and those of ExtractTaskResult.
  platform::Result<TaskResult> Poll(const platform::cancel::Context& ctx, const Headers& headers,
                                    std::string_view model, std::string_view task_id, std::string_view body,
                                    const ProgressFunc& on_progress) const;

 private:
  struct Answer {
    int status = 0;
    std::string body;
  };

  // One exchange; `what` names it in the errors ("submit", "poll").
  platform::Result<Answer> Exchange(const platform::cancel::Context& ctx, std::string_view what,
                                    platform::http::Request request, const Headers& headers) const;

  const Config cfg_;
  const platform::http::Client client_;
};

}  // namespace kelvar::middleware::multimodel_tool

#endif  // KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_GENERATION_CLIENT_H_
