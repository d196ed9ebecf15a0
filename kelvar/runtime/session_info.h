// -----------------------------------------------------------------------------
// File: session_info.h
// -----------------------------------------------------------------------------
//
// Who and where a run is: the user, agent and session of a run context, and
// the directories derived from them (the agent workspace and the session's
// folder <workspace>/session/<session id> that holds its transcripts).
//
// Example:
//
//   auto dir = SessionWorkspaceDir(&rc);
//   if (!dir.ok()) return platform::Wrap("memory_manager", dir.error());
//
// Stateless; reads the run context only (safe from any task of the run).

#ifndef KELVAR_RUNTIME_SESSION_INFO_H_
#define KELVAR_RUNTIME_SESSION_INFO_H_

#include <string>

#include "kelvar/runtime/contexts.h"
#include "platform/result.h"

namespace kelvar::runtime {

struct SessionIdentity {
  std::string user_id{};
  std::string agent_id{};
  std::string agent_name{};
  std::string session_id{};
};

// User and session id from the run state's session record, else from the run
// input (metadata user id, session id); agent id and name from the run's
// agent; all trimmed. Fails with "run context is required", then, in this
// order, "user_id is required", "agent_id is required", "session_id is
// required".
platform::Result<SessionIdentity> SessionInfo(const RunContext* rc);

// The run's workspace directory, trimmed and cleaned. Fails with "run context
// is required" or "workspace_dir is required".
platform::Result<std::string> AgentWorkspaceDir(const RunContext* rc);

// <workspace>/session/<session id>. Fails with "run context is required", an
// error of SessionInfo, or a path error of the session directory
// ("workspace_dir is required", "session_id must be a single path segment:
// <id>", ...).
platform::Result<std::string> SessionWorkspaceDir(const RunContext* rc);

}  // namespace kelvar::runtime

#endif  // KELVAR_RUNTIME_SESSION_INFO_H_
