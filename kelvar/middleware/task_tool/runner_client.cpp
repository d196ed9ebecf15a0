/*
 * Sends the task runner's submit and status requests over one HTTP client, turning URLs, headers
 * and status codes into records or worded errors. Exchange makes one size-bounded request and
 * returns the body with any status. SubmitOnce and Status check for 200 and decode the body.
 * Submit repeats SubmitOnce with a pause between tries and stops as soon as an attempt succeeds or
 * marks itself as not to be retried.
 */
#include "kelvar/middleware/task_tool/runner_client.h"

#include <utility>

#include "kelvar/tool/http_setup.h"
#include "kelvar/tool/maps.h"
#include "kelvar/tool/settings_text.h"
#include "platform/http/url.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::task_tool {

using platform::Error;
using platform::Result;

std::string RunnerClient::SubmitUrl() const { return tool::JoinURL(cfg_.api_base, cfg_.submit_path); }

std::string RunnerClient::StatusUrl(std::string_view task_id) const {
  // The id comes from the runner: escaped as one segment, it can never reach
  // another path or add a query.
  std::string path = cfg_.status_path_format;
  // Only the first "%s" is replaced: a format of "/tasks/%s" with id "a/b" gives "/tasks/a%2Fb". A
  // format without "%s" is used as it stands.
  if (size_t at = path.find("%s"); at != std::string::npos) {
    path.replace(at, 2, platform::http::PathEscape(task_id));
  }
  return tool::JoinURL(cfg_.api_base, path);
}

Result<RunnerClient::Answer> RunnerClient::Exchange(const platform::cancel::Context& ctx, std::string_view method,
                                                    const std::string& url, std::string body,
                                                    const Headers& headers) const {
  platform::http::Request request{.method = std::string(method), .url = url};
  // The caller's map is copied, so the added Content-Type never changes it between attempts.
  Headers copy = tool::CloneStringMap(headers);
  if (!body.empty()) {
    auto it = copy.find("Content-Type");
    // A JSON content type is supplied only for a request with a body, and only when the caller
    // gave none or a blank one.
    if (it == copy.end() || platform::text::TrimSpace(it->second).empty()) copy["Content-Type"] = "application/json";
  }
  if (auto applied = tool::ApplyHeaders(&request, copy); !applied.ok()) {
    return platform::Wrap("build request", applied.error());
  }
  request.body = std::move(body);
  auto response = client_.Do(ctx, request, kMaxAnswerBytes);
  if (!response.ok()) return platform::Wrap("request failed", response.error());
  // A truncated body is refused rather than decoded from a cut-off part.
  if (response->truncated) {
    return Error("read response body: response body exceeds " + std::to_string(kMaxAnswerBytes) + " bytes");
  }
  return Answer{response->status, std::move(response->body)};
}

Result<SubmitResponse> RunnerClient::SubmitOnce(const platform::cancel::Context& ctx, const Headers& headers,
                                                const std::string& body, bool* retry) const {
  *retry = true;
  auto answer = Exchange(ctx, "POST", SubmitUrl(), body, headers);
  if (!answer.ok()) return answer.error();
  if (answer->status != 200) {
    return Error("submit returned status=" + std::to_string(answer->status) + ": " + SummarizeApiError(answer->body));
  }
  *retry = false;
  auto decoded = DecodeSubmitResponse(answer->body);
  if (!decoded.ok()) return platform::Wrap("decode submit response", decoded.error());
  if (platform::text::TrimSpace(decoded->task_id).empty()) return Error("submit response missing task_id");
  return decoded;
}

Result<SubmitResponse> RunnerClient::Submit(const platform::cancel::Context& ctx, const Headers& headers,
                                            const SubmitRequest& request) const {
  const std::string body = EncodeSubmitRequest(request);
  // Replaced by each retriable error, so the caller sees the error from the last attempt.
  Error last("submit failed");
  for (int64_t attempt = 0; attempt <= cfg_.submit_max_retries; ++attempt) {
    bool retry = false;
    auto submitted = SubmitOnce(ctx, headers, body, &retry);
    if (submitted.ok() || !retry) return submitted;
    last = submitted.error();
    // There is no pause after the final attempt. Example: submit_max_retries 2 gives three tries
    // and two pauses.
    if (attempt == cfg_.submit_max_retries) break;
    if (auto slept = ctx.Sleep(kSubmitRetryPause); !slept.ok()) {
      return platform::Wrap("submit request cancelled during retry", slept.error());
    }
  }
  return last;
}

Result<StatusResponse> RunnerClient::Status(const platform::cancel::Context& ctx, const Headers& headers,
                                            std::string_view task_id) const {
  auto answer = Exchange(ctx, "GET", StatusUrl(task_id), "", headers);
  if (!answer.ok()) return answer.error();
  if (answer->status != 200) {
    return Error("task status returned status=" + std::to_string(answer->status) + ": " +
                 SummarizeApiError(answer->body));
  }
  auto decoded = DecodeStatusResponse(answer->body);
  if (!decoded.ok()) return platform::Wrap("decode task status response", decoded.error());
  // Falls back to the requested id, so the record shown to the model always names its task.
  if (platform::text::TrimSpace(decoded->task_id).empty()) decoded->task_id = std::string(task_id);
  return decoded;
}

}  // namespace kelvar::middleware::task_tool
