// -----------------------------------------------------------------------------
// File: agent.h
// -----------------------------------------------------------------------------
//
// Agent assembly: turns the params of `initialize` into what the server
// installs. The run loop and the middleware chain are not part of this build
// yet, so after checking the mandatory params BuildAgent refuses with "agent
// runtime unavailable"; the server then keeps no agent and the agent methods
// answer as they do before any initialize.
//
// Example:
//
//   auto built = BuildAgent(params);
//   if (!built.ok()) reply -32602 with built.error().text();

#ifndef KELVAR_SERVER_CMD_SERVER_AGENT_H_
#define KELVAR_SERVER_CMD_SERVER_AGENT_H_

#include <memory>
#include <string>

#include "kelvar-server/cmd/server/params.h"
#include "platform/result.h"

namespace kelvar_server {

// What a successful initialize installs. Immutable once built; turns keep
// their own reference, so a later initialize never changes a running turn.
struct BuiltAgent {
  std::string name{};              // the agent's name, reported by initialize
  std::string session_root_dir{};  // where the session transcripts live
};

// Checks, in this order: an empty `workspaceDir` fails with "workspaceDir is
// required", an empty `model` with "model is required" (lengths only: blanks
// pass). Then fails with "agent runtime unavailable".
platform::Result<std::shared_ptr<const BuiltAgent>> BuildAgent(const InitializeParams& params);

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_CMD_SERVER_AGENT_H_
