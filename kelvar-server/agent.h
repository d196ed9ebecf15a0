// -----------------------------------------------------------------------------
// File: agent.h
// -----------------------------------------------------------------------------
//
// Agent assembly: turns the params of `initialize` into what the server
// installs: a loop agent over an OpenAI-compatible model client with the
// middleware chain (middleware_chain.h), the session root directory and the
// file provider over it that serves the transcripts.
//
// Example:
//
//   auto built = BuildAgent(params, model_env);
//   if (!built.ok()) reply -32602 with built.error().text();
//   install(*built);   // (*built)->agent->Run(...) for every later turn
//
// A relative `workspaceDir` or `sessionRootDir` is taken against the current
// directory here, once, so that every file operation of the agent sees the
// same absolute folders.

#ifndef KELVAR_SERVER_AGENT_H_
#define KELVAR_SERVER_AGENT_H_

#include <memory>
#include <string>
#include <string_view>

#include "kelvar-server/model_environment.h"
#include "kelvar-server/params.h"
#include "platform/result.h"
#include "platform/text/known_secrets.h"

namespace kelvar {
class Agent;
}
namespace fennix::fileprovider {
class FileProvider;
}

namespace kelvar_server {

// The agent id of every agent the server builds; the transcripts' agent id.
inline constexpr std::string_view kAgentId = "kelvar";

// The system prompt of an agent whose `systemPrompt` is blank.
extern const std::string_view kBuiltinSystemPrompt;

// What a successful initialize installs. Immutable once built; turns keep
// their own reference, so a later initialize never changes a running turn.
struct BuiltAgent {
  std::shared_ptr<const kelvar::Agent> agent{};  // serves any number of runs at once
  std::string session_root_dir{};                // absolute; transcripts live below it
  // Reads and writes below session_root_dir; shares its path locks with the
  // agent's workspace provider.
  std::shared_ptr<const fennix::fileprovider::FileProvider> session_provider{};
  // Every secret the agent was given (secrets.h): masked in its model
  // client's error texts and in every tool result, never null.
  std::shared_ptr<const platform::text::KnownSecrets> secrets{};
};

// Builds the agent; its model client takes from `env` what initialize leaves
// blank (model_environment.h). Its tool results pass ToolResultMask
// (tool_result_mask.h) ahead of the middleware chain. Fails, in this order, with "workspaceDir is
// required", "model is required" (both test the length only, so blanks
// pass), the current directory's error when a relative folder cannot be made
// absolute, or the chain's construction error. Nothing outside the process
// changes.
platform::Result<std::shared_ptr<const BuiltAgent>> BuildAgent(const InitializeParams& params,
                                                               const ModelEnvironment& env = {});

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_AGENT_H_
