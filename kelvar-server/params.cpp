#include "kelvar-server/params.h"

#include "platform/text/utf8.h"

#include <functional>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace kelvar_server {

namespace pj = platform::json;
using platform::Status;

namespace {

// Read from the raw text: a huge member (a long prompt) is copied once, into
// its field, and never held as a parsed value besides.
Status Decode(std::string_view raw, std::string_view record,
              const std::function<Status(const pj::RawObjectReader&)>& read) {
  if (pj::IsNullOrEmpty(raw)) return {};
  auto reader = pj::RawObjectReader::Make(raw, record);
  if (!reader.ok()) return reader.error();
  return read(*reader);
}

}  // namespace

Status DecodeParams(std::string_view raw, InitializeParams* out) {
  return Decode(raw, "initializeParams", [out](const pj::RawObjectReader& in) -> Status {
    PLATFORM_RETURN_IF_ERROR(in.Get("model", &out->model));
    PLATFORM_RETURN_IF_ERROR(in.Get("protocol", &out->protocol));
    PLATFORM_RETURN_IF_ERROR(in.Get("baseURL", &out->base_url));
    PLATFORM_RETURN_IF_ERROR(in.Get("apiKey", &out->api_key));
    PLATFORM_RETURN_IF_ERROR(in.Get("systemPrompt", &out->system_prompt));
    PLATFORM_RETURN_IF_ERROR(in.Get("maxSteps", &out->max_steps));
    PLATFORM_RETURN_IF_ERROR(in.Get("workspaceDir", &out->workspace_dir));
    PLATFORM_RETURN_IF_ERROR(in.Get("sessionRootDir", &out->session_root_dir));
    PLATFORM_RETURN_IF_ERROR(in.Get("agentName", &out->agent_name));
    PLATFORM_RETURN_IF_ERROR(in.Get("userId", &out->user_id));
    PLATFORM_RETURN_IF_ERROR(in.Get("internal", &out->internal));
    PLATFORM_RETURN_IF_ERROR(in.Get("webSearchKey", &out->web_search_key));
    PLATFORM_RETURN_IF_ERROR(in.Get("webSearchURL", &out->web_search_url));
    // The host's texts are trimmed here, once, for every layer below. Model,
    // protocol, key and URLs stay as given: their blank forms mean something
    // of their own (a blank webSearchKey still puts the web tool in the
    // chain, a blank model passes initialize) and the client trims them.
    for (std::string* text : {&out->system_prompt, &out->workspace_dir, &out->session_root_dir, &out->user_id}) {
      *text = std::string(platform::text::TrimSpace(*text));
    }
    return platform::OkStatus();
  });
}

Status DecodeParams(std::string_view raw, NewSessionParams* out) {
  return Decode(raw, "newSessionParams", [out](const pj::RawObjectReader& in) -> Status {
    PLATFORM_RETURN_IF_ERROR(in.Get("cwd", &out->cwd));
    return in.Get("sessionId", &out->session_id);
  });
}

Status DecodeParams(std::string_view raw, ResumeSessionParams* out) {
  return Decode(raw, "resumeSessionParams", [out](const pj::RawObjectReader& in) -> Status {
    PLATFORM_RETURN_IF_ERROR(in.Get("sessionId", &out->session_id));
    return in.Get("cwd", &out->cwd);
  });
}

Status DecodeParams(std::string_view raw, GetHistoryParams* out) {
  return Decode(raw, "getHistoryParams",
                [out](const pj::RawObjectReader& in) { return in.Get("sessionId", &out->session_id); });
}

Status DecodeParams(std::string_view raw, RunTurnParams* out) {
  return Decode(raw, "runTurnParams", [out](const pj::RawObjectReader& in) -> Status {
    PLATFORM_RETURN_IF_ERROR(in.Get("sessionId", &out->session_id));
    PLATFORM_RETURN_IF_ERROR(in.Get("turnId", &out->turn_id));
    return in.Get("prompt", &out->prompt);
  });
}

Status DecodeParams(std::string_view raw, InterruptParams* out) {
  return Decode(raw, "interruptParams",
                [out](const pj::RawObjectReader& in) { return in.Get("sessionId", &out->session_id); });
}

}  // namespace kelvar_server
