// -----------------------------------------------------------------------------
// File: runner_client.h
// -----------------------------------------------------------------------------
//
// The HTTP side of the task tool: submitting a task to the outside task
// runner (with retries under one idempotency key) and asking for a task's
// status. Status codes other than 200 are failures with the runner's own
// explanation; every answer is read up to kMaxAnswerBytes, so a runner that
// sends without end cannot exhaust our memory.
//
// Example:
//
//   RunnerClient runner(cfg, client);
//   auto submitted = runner.Submit(ctx, headers, request);
//   if (!submitted.ok()) return "task_tool: submit failed: " + submitted.error().text();
//   auto status = runner.Status(ctx, headers, submitted->task_id);
//
// Thread-safety: immutable after construction; any number of tool calls use
// one RunnerClient at once (the HTTP client is safe for that).

#ifndef KELVAR_MIDDLEWARE_TASK_TOOL_RUNNER_CLIENT_H_
#define KELVAR_MIDDLEWARE_TASK_TOOL_RUNNER_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "kelvar/middleware/task_tool/config.h"
#include "kelvar/middleware/task_tool/records.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace kelvar::middleware::task_tool {

// The most of an answer that is read; a longer answer fails with
// "read response body: response body exceeds 8388608 bytes".
inline constexpr size_t kMaxAnswerBytes = 8 << 20;

// The pause between two submit attempts.
inline constexpr std::chrono::milliseconds kSubmitRetryPause{200};

using Headers = std::map<std::string, std::string>;

class RunnerClient {
 public:
  // `cfg` must have its defaults applied (WithDefaults).
  RunnerClient(Config cfg, platform::http::Client client) : cfg_(std::move(cfg)), client_(std::move(client)) {}

  // JoinURL of the API base and the submit path.
  std::string SubmitUrl() const;
  // JoinURL of the API base and the status path, its "%s" replaced by the
  // task id escaped as one path segment ("a/b c" -> "a%2Fb%20c").
  std::string StatusUrl(std::string_view task_id) const;

  // Tries the submit 1 + submit_max_retries times, kSubmitRetryPause apart,
  // retrying transport failures and statuses other than 200. Errors:
  // "marshal submit request: ...", "decode submit response: ..." and
  // "submit response missing task_id" (not retried), "submit returned
  // status=<code>: <summary>", the exchange errors of the last attempt, and
  // "submit request cancelled during retry: <context error>" when `ctx` ends
  // during a pause.
  platform::Result<SubmitResponse> Submit(const platform::cancel::Context& ctx, const Headers& headers,
                                          const SubmitRequest& request) const;

  // GETs the status of `task_id`. A blank task_id in the answer becomes
  // `task_id`. Errors: the exchange errors, "decode task status response:
  // ...", "task status returned status=<code>: <summary>".
  platform::Result<StatusResponse> Status(const platform::cancel::Context& ctx, const Headers& headers,
                                          std::string_view task_id) const;

 private:
  struct Answer {
    int status = 0;
    std::string body;
  };

  // One exchange; any status is an answer. Errors: "build request: ..."
  // (a header that cannot be sent), "request failed: ...", "read response
  // body: ...".
  platform::Result<Answer> Exchange(const platform::cancel::Context& ctx, std::string_view method,
                                    const std::string& url, std::string body, const Headers& headers) const;

  platform::Result<SubmitResponse> SubmitOnce(const platform::cancel::Context& ctx, const Headers& headers,
                                              const std::string& body, bool* retry) const;

  const Config cfg_;
  const platform::http::Client client_;
};

}  // namespace kelvar::middleware::task_tool

#endif  // KELVAR_MIDDLEWARE_TASK_TOOL_RUNNER_CLIENT_H_
