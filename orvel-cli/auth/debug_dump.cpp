#include "orvel-cli/auth/debug_dump.h"

#include <mutex>
#include <ostream>

#include <nlohmann/json.hpp>

#include "orvel-cli/auth/output_secrets.h"
#include "orvel-cli/auth/shown_text.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/text/known_secrets.h"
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
  // The process's tokens and those of this answer, masked in the body's
  // strings as raw text before the JSON writer escapes them (a token split
  // across lines reads as one only before its break becomes "\n"), then in
  // the text written.
  platform::text::KnownSecrets known = *ProcessOutputSecrets().Current();
  for (const std::string& secret : secrets) known.Add(secret);
  auto doc = platform::json::Parse(trimmed);
  if (doc.ok()) {
    NumbersAsDoubles(*doc);
    const std::string shown = ShownJSON(platform::json::Write(*doc, {.indent = true}), known);
    *g_writer << (known.empty() ? shown : known.Mask(shown)) << "\n";
  } else {
    *g_writer << (known.empty() ? std::string(trimmed) : known.Mask(trimmed)) << "\n";
  }
  g_writer->flush();
}

}  // namespace orvel::auth
