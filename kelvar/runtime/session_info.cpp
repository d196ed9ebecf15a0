/*
 * Derives a run's identity and directories from its run context. SessionInfo gathers trimmed ids,
 * taking the run state first and the input second, and validates them. AgentWorkspaceDir trims and
 * cleans the workspace path. SessionWorkspaceDir feeds the validated ids and the workspace into
 * the memory library's session-directory builder. Each function returns an invalid-argument error
 * instead of a value when the context is null or a required id or path is blank.
 */
#include "kelvar/runtime/session_info.h"

#include <string_view>

#include "kelvar/memory/session_files.h"
#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace kelvar::runtime {
namespace {

using platform::Error;

using platform::text::Trimmed;

Error RunContextRequired() { return Error("run context is required", platform::kInvalidArgument); }

}  // namespace

platform::Result<SessionIdentity> SessionInfo(const RunContext* rc) {
  if (rc == nullptr) return RunContextRequired();
  SessionIdentity id{.user_id = Trimmed(rc->state.session.user_id),
                     .agent_id = Trimmed(rc->agent.id),
                     .agent_name = Trimmed(rc->agent.name),
                     .session_id = Trimmed(rc->state.session.id)};
  // Input is optional, and it fills only ids the state left empty, so a state value always wins;
  // agent id and name have no fallback.
  if (rc->input != nullptr) {
    if (id.user_id.empty()) id.user_id = Trimmed(rc->input->metadata.user_id);
    if (id.session_id.empty()) id.session_id = Trimmed(rc->input->session_id);
  }
  // The order of these checks decides which error is reported when several ids are missing: user
  // first, then agent, then session.
  if (id.user_id.empty()) return Error("user_id is required", platform::kInvalidArgument);
  if (id.agent_id.empty()) return Error("agent_id is required", platform::kInvalidArgument);
  if (id.session_id.empty()) return Error("session_id is required", platform::kInvalidArgument);
  return id;
}

platform::Result<std::string> AgentWorkspaceDir(const RunContext* rc) {
  if (rc == nullptr) return RunContextRequired();
  std::string_view dir = platform::text::TrimSpace(rc->workspace_dir);
  if (dir.empty()) return Error("workspace_dir is required", platform::kInvalidArgument);
  return platform::fs::Clean(dir);
}

platform::Result<std::string> SessionWorkspaceDir(const RunContext* rc) {
  if (rc == nullptr) return RunContextRequired();
  // The ids are validated before any path is built, so a missing id is reported even when the
  // workspace is also blank.
  auto id = SessionInfo(rc);
  if (!id.ok()) return id.error();
  return memory::SessionDir(memory::SessionKey{.root = rc->workspace_dir,
                                               .user_id = id->user_id,
                                               .agent_id = id->agent_id,
                                               .agent_name = id->agent_name,
                                               .session_id = id->session_id});
}

}  // namespace kelvar::runtime
