#include "kelvar-server/secrets.h"

#include <string>
#include <string_view>

#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar_server {
namespace {

// As deep as the matcher reads JSON escapes nested (known_secrets.h).
constexpr int kEscapeDepth = 4;

// Takes `value` and, when it holds a backslash, the text the server's JSON
// writer makes of it at each depth of nesting. The matcher reads an escape
// one way, so a backslash of the value before an escape letter ("\n") or a
// quote reads as that escape once written in JSON: the value would be found
// in no line, and its form as it is, found up to that backslash, would leave
// a line's string open. Its written texts are found as they are.
void AddValue(std::string_view value, platform::text::KnownSecrets* secrets) {
  secrets->Add(value);
  if (value.find('\\') == std::string_view::npos) return;
  std::string text(value);
  for (int depth = 0; depth < kEscapeDepth; ++depth) {
    std::string quoted;
    platform::json::AppendQuoted(&quoted, text);
    text = quoted.substr(1, quoted.size() - 2);
    secrets->Add(text);
  }
}

void AddKey(std::string_view key, platform::text::KnownSecrets* secrets) {
  AddValue(platform::text::TrimSpace(key), secrets);
}

void AddUrlCredentials(std::string_view url, platform::text::KnownSecrets* secrets) {
  for (const std::string& credential : platform::http::UserInfoCredentials(platform::text::TrimSpace(url))) {
    AddValue(credential, secrets);
  }
}

}  // namespace

void AddInitializeSecrets(const InitializeParams& params, platform::text::KnownSecrets* secrets) {
  AddKey(params.api_key, secrets);
  AddKey(params.web_search_key, secrets);
  AddUrlCredentials(params.base_url, secrets);
  AddUrlCredentials(params.web_search_url, secrets);
}

void AddEnvironmentSecrets(const ModelEnvironment& env, platform::text::KnownSecrets* secrets) {
  if (auto key = env.values.find("OPENAI_API_KEY"); key != env.values.end()) AddKey(key->second, secrets);
  if (auto base = env.values.find("OPENAI_BASE_URL"); base != env.values.end())
    AddUrlCredentials(base->second, secrets);
}

}  // namespace kelvar_server
