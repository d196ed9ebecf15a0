// The three methods that need an agent: initialize, getHistory and runTurn,
// and the start of a turn's task.

#include <memory>
#include <utility>

#include "kelvar-server/masked_output.h"
#include "kelvar-server/server.h"
#include "kelvar/agent.h"
#include "kelvar/event/builtin.h"
#include "kelvar/memory/session_files.h"
#include "kelvar/task_pool.h"

namespace kelvar_server {

void Server::HandleInitialize(Request& request) {
  InitializeParams params;
  if (!DecodeOrReply(request, &params)) return;
  // Known before the build, so that no answer from here on shows them.
  LearnSecrets(params, nullptr);
  // Built outside the server lock: assembly may touch the file system, and a
  // failure must leave the previous agent in service.
  auto built = build_agent_(params);
  if (!built.ok()) {
    ReplyError(request, kInvalidParams, built.error().text());
    return;
  }
  LearnSecrets(params, built->get());
  std::string name = (*built)->agent->Name(platform::cancel::Background());
  Install(std::move(*built), params.user_id.empty() ? "lumora" : params.user_id);
  Reply(request, JsonMap()
                     .String("agentName", name)
                     .Raw("capabilities", R"({"sessionPersistence":true,"streaming":true,"toolInvocations":true})"));
}

void Server::HandleGetHistory(Request& request) {
  GetHistoryParams params;
  if (!DecodeOrReply(request, &params)) return;
  Installed state = installed();
  if (state.agent == nullptr) {
    ReplyError(request, kNotInitialized, "initialize must be called first");
    return;
  }
  // Any session id is served from its files; the session table is not asked.
  auto snapshot = kelvar::memory::LoadSessionSnapshot(state.agent->session_provider.get(),
                                                      kelvar::memory::SessionKey{.root = state.agent->session_root_dir,
                                                                                 .user_id = state.user_id,
                                                                                 .agent_id = std::string(kAgentId),
                                                                                 .session_id = params.session_id});
  if (!snapshot.ok()) {
    ReplyError(request, kInternalError, snapshot.error().text());
    return;
  }
  if (!request.HasId()) return;
  std::string messages = "null";
  if (snapshot->found) {
    messages = "[";
    for (kelvar::core::Message& message : snapshot->messages) {
      auto json = message.EncodeJson();
      if (!json.ok()) return;  // an answer that cannot be written is dropped
      // Freed once written, so that a long history is held about once while
      // its answer is built, and not at all while it waits to be written.
      message = kelvar::core::Message();
      if (messages.size() > 1) messages += ',';
      messages += *json;
    }
    messages += ']';
  }
  Reply(request, JsonMap().Raw("messages", std::move(messages)));
}

void Server::HandleRunTurn(Request& request) {
  RunTurnParams params;
  if (!DecodeOrReply(request, &params)) return;
  Installed state = installed();
  if (state.agent == nullptr) {
    ReplyError(request, kNotInitialized, "initialize must be called first");
    return;
  }
  auto session = sessions_.Get(params.session_id);
  if (session == nullptr) {
    ReplyError(request, kInvalidParams, "unknown session: " + params.session_id);
    return;
  }
  auto context = session->BeginTurn();
  if (!context) {
    ReplyError(request, kInvalidRequest, "session already has a running turn");
    return;
  }
  // Answered before the turn starts, so the answer precedes every
  // notification of the turn.
  Reply(request, JsonMap());
  StartTurn(Turn{std::move(state.agent), std::move(state.user_id), std::move(session), *context,
                 std::move(params.turn_id), std::move(params.prompt), secrets()});
}

void Server::StartTurn(Turn turn) {
  std::shared_ptr<Session> session = turn.session;
  std::string turn_id = turn.turn_id;
  // A task of the shared pool that nobody waits for: the process exits
  // without waiting for running turns, and the task owns shared references
  // to everything it touches. The turn is held by a shared pointer only
  // because a pool task must be copyable.
  auto task = std::make_shared<Turn>(std::move(turn));
  platform::Status started = kelvar::TaskPool::Shared().Start(
      [out = out_, task] {
        try {
          RunTurn(std::move(*task), *out);
        } catch (...) {
          // Only allocation can fail here; the turn's guard has already made
          // the session idle again, and nothing may leave the task.
        }
      },
      "start turn");
  if (!started.ok()) {
    // No thread for the turn: it fails at once, the way a run that cannot
    // start does.
    const auto masks = secrets();
    WriteMaskedLine(
        *out_, masks.get(),
        EventNotificationLine(session->id(), turn_id, kelvar::event::ErrorEvent(0, started.error().text())));
    session->EndTurn();
    WriteMaskedLine(*out_, masks.get(), TurnCompleteLine(session->id(), turn_id, "failed"));
  }
}

}  // namespace kelvar_server
