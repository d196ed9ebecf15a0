/*
 * Submits one generation task and polls it to an end over a single shared HTTP client. Submit and
 * Poll both send through Exchange, which applies the headers, reads at most kMaxAnswerBytes and
 * turns transport or truncation failures into errors that name the exchange. Each caller then
 * requires status 200, decodes the body with DecodeTaskResponse and compares the trimmed,
 * lowercased task status. Poll builds its headers once without Content-Type, then loops GETs on
 * the escaped PollUrl until the task ends, the poll limit is reached, the progress callback fails
 * or the context ends.
 */
#include "kelvar/middleware/multimodel_tool/generation_client.h"

#include <utility>

#include "kelvar/tool/http_setup.h"
#include "platform/http/url.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::multimodel_tool {

using platform::Error;
using platform::Result;
namespace text = platform::text;

// The request is taken by value so that the headers can be applied to this copy; `what` is copied
// once because all three error texts concatenate it.
Result<GenerationClient::Answer> GenerationClient::Exchange(const platform::cancel::Context& ctx, std::string_view what,
                                                            platform::http::Request request,
                                                            const Headers& headers) const {
  const std::string name(what);
  if (auto applied = tool::ApplyHeaders(&request, headers); !applied.ok()) {
    return platform::Wrap("create " + name + " request", applied.error());
  }
  auto response = client_.Do(ctx, request, kMaxAnswerBytes);
  if (!response.ok()) return platform::Wrap(name + " HTTP request", response.error());
  // An over-long body shows up as a flag on a successful Do, not as a failed call, so it needs
  // this separate check; a cut-off body is never decoded.
  if (response->truncated) {
    return Error("read " + name + " response: response body exceeds " + std::to_string(kMaxAnswerBytes) + " bytes");
  }
  return Answer{response->status, std::move(response->body)};
}

Result<std::string> GenerationClient::Submit(const platform::cancel::Context& ctx, const Headers& headers,
                                             const std::string& body) const {
  // A plain joining: without an API base the URL has neither scheme nor
  // host, and the HTTP client refuses it.
  platform::http::Request request{.method = "POST", .url = cfg_.api_base + "/model/v1/generation", .body = body};
  auto answer = Exchange(ctx, "submit", std::move(request), headers);
  if (!answer.ok()) return answer.error();
  // Any other status, including other 2xx codes, is a failure, and the body in the message is cut
  // to at most 2048 bytes.
  if (answer->status != 200) {
    return Error("submit HTTP " + std::to_string(answer->status) + ": " + TruncateBody(answer->body, 2048));
  }
  auto reply = DecodeTaskResponse(answer->body);
  if (!reply.ok()) return platform::Wrap("decode submit response", reply.error());
  // A task can already be failed at submit; the status is trimmed and lowercased first, so "
  // Failed " matches. Any other status, known or not, falls through to the id check.
  if (text::AsciiLower(text::TrimSpace(reply->status)) == "failed") {
    return Error("task failed: " + SummarizeTaskError(*reply));
  }
  // An id made only of spaces counts as missing, but a non-blank id is returned untrimmed.
  if (text::TrimSpace(reply->id).empty()) return Error("submit response missing task id");
  return reply->id;
}

std::string GenerationClient::PollUrl(std::string_view task_id) const {
  // The id comes from the service: one escaped segment cannot reach another
  // path or add a query.
  return cfg_.api_base + "/model/v1/generation/task/" + platform::http::PathEscape(task_id);
}

Result<TaskResult> GenerationClient::Poll(const platform::cancel::Context& ctx, const Headers& headers,
                                          std::string_view model, std::string_view task_id, std::string_view body,
                                          const ProgressFunc& on_progress) const {
  // Poll GETs carry no body, so Content-Type is dropped in any letter case; every other header,
  // such as Authorization, is kept.
  Headers poll_headers;
  for (const auto& [key, value] : headers) {
    if (!text::EqualFoldAscii(key, "Content-Type")) poll_headers.emplace(key, value);
  }
  const std::string url = PollUrl(task_id);
  for (int64_t polls = 0;; ++polls) {
    // The limit is checked before each GET: with poll_max 3, polls 0, 1 and 2 send GETs and the
    // fourth pass times out without sending; a poll_max of 0 or less times out before any GET.
    if (polls >= cfg_.poll_max) {
      return Error("timeout after " + std::to_string(cfg_.poll_max) + " polls for request " + TruncateBody(body, 512));
    }
    if (auto err = ctx.Err()) return *err;
    auto answer = Exchange(ctx, "poll", platform::http::Request{.method = "GET", .url = url}, poll_headers);
    if (!answer.ok()) return answer.error();
    if (answer->status != 200) {
      return Error("poll HTTP " + std::to_string(answer->status) + ": " + TruncateBody(answer->body, 2048));
    }
    auto reply = DecodeTaskResponse(answer->body);
    if (!reply.ok()) return platform::Wrap("decode poll response", reply.error());
    // " IN_PROGRESS " matches in_progress here, but the unknown-status error quotes the raw value.
    const std::string status = text::AsciiLower(text::TrimSpace(reply->status));
    if (status == "failed") return Error("task failed: " + SummarizeTaskError(*reply));
    if (status == "completed") return ExtractTaskResult(model, *reply);
    if (status != "pending" && status != "in_progress") {
      return Error("unknown task status " + text::Quote(reply->status));
    }
    // Progress is reported only for pending and in_progress tasks, before each pause, so a
    // finished task never sees a last progress call.
    PLATFORM_RETURN_IF_ERROR(on_progress(reply->progress));
    PLATFORM_RETURN_IF_ERROR(ctx.Sleep(cfg_.poll_interval));
  }
}

}  // namespace kelvar::middleware::multimodel_tool
