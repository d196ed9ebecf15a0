/*
 * Sends one HEAD request to a registry URL through a fresh client whose timeout is `limit`, and
 * turns the result into the info row registry_reachable. ProbeRegistry times the Open call alone
 * and records either the response status or the failure's kind and error chain. CheckRegistry
 * builds the pass or fail text from that outcome, and on failure names the URL's host in the hint,
 * or the whole URL when it does not parse.
 */
#include "lumora-doctor/src/checks/registry_probe.h"

#include "lumora-doctor/src/checks/http_errors.h"
#include "platform/http/client.h"
#include "platform/http/url.h"

namespace lumora_doctor::checks {

ProbeOutcome ProbeRegistry(const std::string& url, std::chrono::milliseconds limit) {
  ProbeOutcome outcome;
  outcome.url = url;
  platform::http::ClientOptions options;
  options.timeout = limit;
  platform::http::Client client(options);
  platform::http::Request request;
  request.method = "HEAD";
  request.url = url;
  auto start = std::chrono::steady_clock::now();
  auto stream = client.Open(platform::cancel::Background(), request);
  // The clock is read right after Open returns, whether it succeeded or failed, so both rows
  // report the same measure.
  outcome.elapsed_ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  if (!stream.ok()) {
    outcome.inner_kind = HttpErrorKind(stream.error());
    outcome.error = ErrorChainText(stream.error());
    return outcome;
  }
  // Any status counts as reachable, a 404 or 500 included; only a failed Open does not.
  outcome.reachable = true;
  outcome.status = (*stream)->head().status;
  return outcome;
}

report::CheckResult CheckRegistry(const std::string& url, std::chrono::milliseconds limit) {
  ProbeOutcome o = ProbeRegistry(url, limit);
  if (o.reachable) {
    return report::CheckPass(
        "registry_reachable", report::CheckCategory::kInfo,
        "HEAD " + url + " -> " + std::to_string(o.status) + " in " + std::to_string(o.elapsed_ms) + "ms");
  }
  auto parsed = platform::http::ParseUrl(url);
  std::string host = parsed.ok() ? parsed->host : url;
  report::CheckResult result = report::CheckFail("registry_reachable", report::CheckCategory::kInfo,
                                                 "HEAD " + url + " failed after " + std::to_string(o.elapsed_ms) +
                                                     "ms (inner_kind=" + o.inner_kind.value_or("unknown") + ")");
  if (o.error) result.WithError(*o.error);
  return std::move(result).WithHint(host +
                                    " is unreachable from this machine; check network/proxy/VPN, or configure "
                                    "~/.bunfig.toml with a reachable registry mirror");
}

}  // namespace lumora_doctor::checks
