#include "kelvar-server/model_environment.h"

#include <stdlib.h>
#include <string.h>

#include <cstring>
#include <optional>
#include <utility>

#include "platform/http/url.h"

extern char** environ;

namespace kelvar_server {
namespace {

constexpr const char* kNames[] = {"OPENAI_API_KEY", "OPENAI_BASE_URL", "OPENAI_ORG_ID", "OPENAI_PROJECT_ID"};

// Overwrites the value of every entry of the environment named `name` (an
// environment may hold a name twice) where it lies: at start, where the
// kernel placed it, which is what /proc/<pid>/environ shows.
void WipeValues(std::string_view name) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      explicit_bzero(*entry + name.size() + 1, text.size() - name.size() - 1);
    }
  }
}

}  // namespace

kelvar::model::openai_api::EnvLookup ModelEnvironment::Lookup() const {
  return [values = values](const char* name) -> std::optional<std::string> {
    auto it = values.find(std::string_view(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

ModelEnvironment TakeModelEnvironment() {
  ModelEnvironment env;
  for (const char* name : kNames) {
    if (const char* value = std::getenv(name)) env.values.emplace(name, value);
  }
  WipeValues("OPENAI_API_KEY");
  ::unsetenv("OPENAI_API_KEY");
  // Children keep the gateway's address (a command may well call the same
  // gateway, with a key of its own), not the credentials in it.
  if (auto base = env.values.find("OPENAI_BASE_URL"); base != env.values.end()) {
    std::string bare = platform::http::WithoutUserInfo(base->second);
    if (bare != base->second) {
      WipeValues("OPENAI_BASE_URL");
      ::setenv("OPENAI_BASE_URL", bare.c_str(), 1);
    }
  }
  return env;
}

}  // namespace kelvar_server
