// -----------------------------------------------------------------------------
// File: params.h
// -----------------------------------------------------------------------------
//
// The params record of each method. Absent members stay empty; member names
// match exactly, else without regard to ASCII case; unknown members are
// ignored; a JSON null leaves the field empty.
//
// Example:
//
//   RunTurnParams params;
//   if (auto st = DecodeParams(request.params, &params); !st.ok()) ... // -32602
//
// Plain records; no locks.

#ifndef KELVAR_SERVER_PARAMS_H_
#define KELVAR_SERVER_PARAMS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kelvar_server {

// Decoded with systemPrompt, workspaceDir, sessionRootDir and userId trimmed
// of surrounding white space; the other members as the host wrote them.
struct InitializeParams {
  std::string model{};             // "model"
  std::string protocol{};          // "protocol"
  std::string base_url{};          // "baseURL"
  std::string api_key{};           // "apiKey"
  std::string system_prompt{};     // "systemPrompt"
  int64_t max_steps = 0;           // "maxSteps"
  std::string workspace_dir{};     // "workspaceDir"
  std::string session_root_dir{};  // "sessionRootDir"
  std::string agent_name{};        // "agentName"
  std::string user_id{};           // "userId"
  bool internal = false;           // "internal"
  std::string web_search_key{};    // "webSearchKey"
  std::string web_search_url{};    // "webSearchURL"
};

struct NewSessionParams {
  std::string cwd{};         // "cwd"
  std::string session_id{};  // "sessionId"
};

struct ResumeSessionParams {
  std::string session_id{};  // "sessionId"
  std::string cwd{};         // "cwd"
};

struct GetHistoryParams {
  std::string session_id{};  // "sessionId"
};

struct RunTurnParams {
  std::string session_id{};  // "sessionId"
  std::string turn_id{};     // "turnId"
  std::string prompt{};      // "prompt"
};

struct InterruptParams {
  std::string session_id{};  // "sessionId"
};

// Decodes the params' JSON text into `*out`. Empty text and JSON null leave
// every member empty and succeed; otherwise the JSON reader's error (text that
// is not an object, a member of the wrong type).
platform::Status DecodeParams(std::string_view raw, InitializeParams* out);
platform::Status DecodeParams(std::string_view raw, NewSessionParams* out);
platform::Status DecodeParams(std::string_view raw, ResumeSessionParams* out);
platform::Status DecodeParams(std::string_view raw, GetHistoryParams* out);
platform::Status DecodeParams(std::string_view raw, RunTurnParams* out);
platform::Status DecodeParams(std::string_view raw, InterruptParams* out);

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_PARAMS_H_
