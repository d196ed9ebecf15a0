#include "lumora-doctor/src/checks/models.h"

#include <nlohmann/json.hpp>

#include "lumora-doctor/src/host/auth.h"
#include "lumora-doctor/src/redaction/session_secrets.h"
#include "platform/http/client.h"
#include "platform/http/status.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::checks {
namespace {

// Far above any real model list; keeps a runaway answer out of memory.
constexpr size_t kMaxModelListBytes = 8 << 20;

// The ids of a models answer, or an error when it is not {"data": [{"id": text}, ...]}.
platform::Result<std::vector<std::string>> ParseModels(const std::string& body) {
  // The shared parser: it takes what the shared check takes (invalid UTF-8
  // and lone surrogates in an id read as U+FFFD) and never stops at a NUL.
  platform::Result<nlohmann::json> parsed = platform::json::Parse(body);
  if (!parsed.ok()) return parsed.error();
  try {
    const nlohmann::json& doc = *parsed;
    if (!doc.is_object()) return platform::Error("expected an object");
    auto data = doc.find("data");
    if (data == doc.end()) return platform::Error("missing field `data`");
    if (!data->is_array()) return platform::Error("invalid type for field `data`, expected a sequence");
    std::vector<std::string> ids;
    for (const nlohmann::json& entry : *data) {
      auto id = entry.is_object() ? entry.find("id") : entry.end();
      if (!entry.is_object() || id == entry.end() || !id->is_string()) {
        return platform::Error("model entry without a string `id`");
      }
      ids.push_back(id->get<std::string>());
    }
    return ids;
  } catch (const std::exception& e) {
    return platform::Error(e.what());
  }
}

}  // namespace

platform::Result<std::vector<std::string>> ListGatewayModels(const std::string& base_url, const std::string& token,
                                                             std::chrono::milliseconds limit) {
  std::string url = host::GatewayBase(base_url) + "/v1/models";
  std::string bearer = "Bearer " + token;
  if (!host::IsValidHeaderValue(bearer)) {
    return platform::Wrap("GET " + url, platform::Error("token is not a valid header value"));
  }
  platform::http::ClientOptions options;
  options.timeout = limit;
  platform::http::Client client(options);
  platform::http::Request request;
  request.url = url;
  request.headers.Set("Authorization", bearer);
  request.headers.Set("x-api-key", token);
  auto stream = client.Open(platform::cancel::Background(), request);
  if (!stream.ok()) return platform::Wrap("GET " + url, stream.error());
  const int status = (*stream)->head().status;
  // A body that cannot be read counts as empty text: the answer's status
  // still says what happened.
  auto raw = (*stream)->ReadAll(kMaxModelListBytes);
  std::string body = raw.ok() ? platform::text::ToValidUtf8(*raw) : std::string();

  // A gateway may quote the key it refused: masked before the cut, or the
  // cut could leave most of it where no later mask finds it.
  platform::text::KnownSecrets key = redaction::MakeSessionSecrets();
  key.Add(token);
  std::string preview(platform::text::TruncateRunes(key.Mask(body), 200));
  if (status < 200 || status > 299) {
    return platform::Error(url + " -> " + platform::http::StatusLine(status) + ": " + preview);
  }
  auto ids = ParseModels(body);
  if (!ids.ok()) return platform::Wrap("parse /v1/models response: " + preview, ids.error());
  if (ids->empty()) return platform::Error("gateway returned no models");
  return ids;
}

std::string PickModel(const std::vector<std::string>& models) {
  for (const char* needle : {"codex", "gpt"}) {
    for (const std::string& id : models) {
      if (platform::text::ToLower(id).find(needle) != std::string::npos) return id;
    }
  }
  return models.front();
}

}  // namespace lumora_doctor::checks
