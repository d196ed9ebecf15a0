#include "kelvar-server/cmd/server/agent.h"

#include "kelvar-server/cmd/server/server.h"

namespace kelvar_server {

using platform::Error;

platform::Result<std::shared_ptr<const BuiltAgent>> BuildAgent(const InitializeParams& params) {
  if (params.workspace_dir.empty()) return Error("workspaceDir is required");
  if (params.model.empty()) return Error("model is required");
  return Error("agent runtime unavailable");
}

void Server::HandleInitialize(const Request& request) {
  InitializeParams params;
  if (!DecodeOrReply(request, &params)) return;
  // Built outside the server lock: assembly may touch the file system, and a
  // failure must leave the previous agent in service.
  auto built = build_agent_(params);
  if (!built.ok()) {
    ReplyError(request, kInvalidParams, built.error().text());
    return;
  }
  std::string name = (*built)->name;
  Install(std::move(*built), params.user_id.empty() ? "lumora" : params.user_id);
  Reply(request, JsonMap()
                     .String("agentName", name)
                     .Raw("capabilities", R"({"sessionPersistence":true,"streaming":true,"toolInvocations":true})"));
}

void Server::HandleGetHistory(const Request& request) {
  GetHistoryParams params;
  if (!DecodeOrReply(request, &params)) return;
  if (installed().agent == nullptr) {
    ReplyError(request, kNotInitialized, "initialize must be called first");
    return;
  }
  // Transcripts are read through the session file provider, which arrives
  // with the memory package; until then no transcript can be loaded.
  ReplyError(request, kInternalError, "agent runtime unavailable");
}

}  // namespace kelvar_server
