#include <thread>
#include <utility>

#include "kelvar-server/cmd/server/server.h"
#include "kelvar/event/builtin.h"

namespace kelvar_server {

namespace {

void EmitEvent(LineWriter& out, std::string_view session_id, std::string_view turn_id,
               const kelvar::event::StreamEvent& event) {
  out.WriteLine(EventNotificationLine(session_id, turn_id, event));
}

}  // namespace

void Server::HandleRunTurn(const Request& request) {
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
                 std::move(params.turn_id), std::move(params.prompt)});
}

void Server::StartTurn(Turn turn) {
  // Detached: the process exits without waiting for running turns. The
  // thread owns shared references to everything it touches.
  std::thread([out = out_, turn = std::move(turn)] {
    const std::string& session_id = turn.session->id();
    // An installed agent cannot run yet: without the run loop the turn fails
    // the way a failed run does, so the host still sees its end.
    EmitEvent(*out, session_id, turn.turn_id, kelvar::event::ErrorEvent(0, "agent runtime unavailable"));
    std::string status = turn.context.Done() ? "interrupted" : "failed";
    turn.session->EndTurn();
    out->WriteLine(TurnCompleteLine(session_id, turn.turn_id, status));
  }).detach();
}

}  // namespace kelvar_server
