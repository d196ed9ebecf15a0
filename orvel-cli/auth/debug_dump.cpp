#include "orvel-cli/auth/debug_dump.h"

#include <mutex>
#include <ostream>

#include <nlohmann/json.hpp>

#include "orvel-cli/auth/secret_mask.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::auth {
namespace {

std::mutex g_mu;                   // guards g_writer and every write to it
std::ostream* g_writer = nullptr;  // the --debug writer of this process

// Numbers go through double precision, as the platform's own tools show them.
void NumbersAsDoubles(nlohmann::json& value) {
  if (value.is_number()) {
    value = value.get<double>();
  } else if (value.is_structured()) {
    for (auto& child : value) NumbersAsDoubles(child);
  }
}

}  // namespace

void SetDebugWriter(std::ostream* out) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_writer = out;
}

void WriteDebugResponse(std::string_view method, std::string_view url, std::string_view body,
                        const std::vector<std::string>& secrets) {
  std::string_view trimmed = platform::text::TrimSpace(body);
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_writer == nullptr || trimmed.empty()) return;
  auto parsed_url = platform::http::ParseUrl(url);
  if (method.empty() || !parsed_url.ok()) {
    *g_writer << "[debug] response\n";
  } else {
    *g_writer << "[debug] " << method << " " << parsed_url->path << " response\n";
  }
  auto doc = platform::json::Parse(trimmed);
  std::string text;
  if (doc.ok()) {
    NumbersAsDoubles(*doc);
    text = platform::json::Write(*doc, {.indent = true});
  }
  // The written text is masked in one pass: a token decoded from the body
  // appears in it as it is or escaped, both of which the mask finds, and
  // one pass over a large answer costs far less than one per string.
  *g_writer << MaskSecretList(doc.ok() ? std::string_view(text) : trimmed, secrets) << "\n";
  g_writer->flush();
}

}  // namespace orvel::auth
