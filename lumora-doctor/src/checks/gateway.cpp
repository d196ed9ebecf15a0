/*
 * Sends one minimal chat-completions POST to the gateway with the stored token and turns the
 * outcome into the auth_gateway_reachable record. A token that is not a valid header value is
 * refused before any request. A transport failure is reported with its error kind and chain, with
 * a TLS hint when the chain contains a known untrusted-root marker. A non-2xx status reads up to
 * 64 KiB of the body, masks the token and shows 200 characters.
 */
#include "lumora-doctor/src/checks/gateway.h"

#include <array>

#include <nlohmann/json.hpp>

#include "lumora-doctor/src/checks/http_errors.h"
#include "lumora-doctor/src/redaction/session_secrets.h"
#include "platform/http/client.h"
#include "platform/http/status.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::checks {
namespace {

using report::CheckCategory;

// Compared as substrings of the chain after AsciiLower, so the Latin-letter markers are written in
// lower case.
constexpr std::array<std::string_view, 9> kTlsMarkers = {
    "-2146762487",
    "cert_e_untrustedroot",
    "untrusted root",
    "unknown authority",
    "unknownissuer",
    "unable to get local issuer",
    "self-signed certificate",
    "self signed certificate",
    "不受信任提供程序信任的根证书",
};

constexpr std::string_view kTlsHint =
    "TLS certificate chain ended at an untrusted root. On corporate networks this usually means HTTPS inspection is "
    "active but the corporate root CA is not trusted by Lumora Doctor/provider runtimes. Install the corporate root CA "
    "into the Windows Trusted Root store, or configure a PEM bundle via "
    "agents.providers.<provider>.env.NODE_EXTRA_CA_CERTS / SSL_CERT_FILE for Codex, Claude, and Kelvar.";

// The default covers 5xx, 429 and every other non-2xx status not listed, pointing at network and
// account causes.
std::string HintForStatus(int status) {
  switch (status) {
    case 400:
      return "Gateway rejected a valid-looking probe request; verify the configured model (" +
             std::string(kProbeModel) + ") is available on the OpenAI-compatible Lumora gateway";
    case 401:
    case 403: return "Authentication was rejected; re-sign-in via Lumora desktop to refresh ~/.lumora/auth.json";
    case 404:
      return "Gateway endpoint was not found; verify base_url in ~/.lumora/auth.json points at the OpenAI-compatible "
             "Lumora gateway";
    default:
      return "Check network/proxy, VPN, gateway availability, and whether the configured model is enabled for this "
             "account";
  }
}

bool LooksLikeTlsTrustFailure(const std::string& chain) {
  std::string lower = platform::text::AsciiLower(chain);
  for (std::string_view marker : kTlsMarkers) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string ProbeBody() {
  nlohmann::json body = {{"model", kProbeModel},
                         {"max_tokens", 1},
                         {"messages", nlohmann::json::array({{{"role", "user"}, {"content", "ping"}}})}};
  return body.dump();
}

}  // namespace

report::CheckResult CheckGateway(const host::LoadedAuth& auth, std::chrono::milliseconds limit) {
  const char* id = "auth_gateway_reachable";
  std::string url = host::GatewayBase(auth.base_url) + "/v1/chat/completions";
  std::string authorization = "Bearer " + auth.auth.token;
  // The whole header value is tested, prefix and token together; a failure returns before any
  // client is built or connection made.
  if (!host::IsValidHeaderValue(authorization)) {
    return report::CheckFail(id, report::CheckCategory::kRequired, std::string(kUnsendableTokenDetail))
        .WithHint(std::string(kResignInHint));
  }

  platform::http::ClientOptions options;
  options.timeout = limit;
  platform::http::Client client(options);
  platform::http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers.Set("authorization", authorization);
  request.headers.Set("Content-Type", "application/json");
  request.body = ProbeBody();
  // The client's timeout is set from limit; the request is opened with the background context
  // rather than a caller's stop context.
  auto stream = client.Open(platform::cancel::Background(), request);
  if (!stream.ok()) {
    std::string kind = HttpErrorKind(stream.error());
    std::string chain = ErrorChainText(stream.error());
    std::string hint = LooksLikeTlsTrustFailure(chain)
                           ? std::string(kTlsHint)
                           : "Verify network/proxy/VPN and that the base_url in auth.json is reachable";
    return report::CheckFail(id, report::CheckCategory::kRequired, "POST " + url + " failed (inner_kind=" + kind + ")")
        .WithError("inner_kind=" + kind + " | " + chain)
        .WithHint(std::move(hint));
  }
  int status = (*stream)->head().status;
  std::string detail = "POST " + url + " -> " + platform::http::StatusLine(status);
  // 200 to 299 inclusive count as success; the body of a success is never read.
  if (status >= 200 && status <= 299) return report::CheckPass(id, report::CheckCategory::kRequired, detail);

  // Only the start of an error body is shown; reading more would only cost.
  auto body = (*stream)->ReadAll(64 * 1024);
  // A failed read leaves the error text empty; invalid UTF-8 is made valid so the record stays
  // text.
  std::string text = body.ok() ? platform::text::ToValidUtf8(*body) : std::string();
  // A gateway may quote the key it refused: it is masked before the cut, or
  // the cut could leave most of it in clear where no later mask finds it.
  platform::text::KnownSecrets token = redaction::MakeSessionSecrets();
  token.Add(auth.auth.token);
  // The cut is 200 characters counted by rune, so a multi-byte body is never split mid-character.
  return report::CheckFail(id, report::CheckCategory::kRequired, detail)
      .WithError(std::string(platform::text::TruncateRunes(token.Mask(text), 200)))
      .WithHint(HintForStatus(status));
}

}  // namespace lumora_doctor::checks
