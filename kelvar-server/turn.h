// -----------------------------------------------------------------------------
// File: turn.h
// -----------------------------------------------------------------------------
//
// The task of one turn: runs the agent once on the session with the prompt,
// forwards every event of the run as an `event` notification and ends with
// `turnComplete` ("completed", "failed" or "interrupted").
//
// Example (the server, after answering runTurn with {}):
//
//   kelvar::TaskPool::Shared().Start([out, task] { RunTurn(std::move(*task), *out); });
//
// Order at the end of every turn: the status is decided, the run's later
// events are refused (never waiting for the run), the session is marked
// idle, and only then `turnComplete` is written, so the host may start the
// session's next turn as soon as it reads it. That next turn's run waits
// until this turn's run has finished its run-end work (its transcript
// written), so runs of one session never overlap.
//
// Threads: RunTurn runs on a thread of its own (a pool task) and carries out
// the run there (kelvar::Agent::RunHere): each event's line is built and
// written by the thread that emits it (LineWriter::Claim), which waits for
// room in the writer's queue first (LineWriter::AwaitRoom), so a host that
// pauses reading holds the run, for as long as it pauses, and loses no
// line. An interrupt ends the turn on the interrupting thread at once, and
// ends a wait for room, while the run stops on the turn's thread once the
// line it may be writing has gone out; the end's lines are queued without
// waiting, so the thread that reads requests never waits for the host.
// Whole lines go through the shared LineWriter; the session is touched only
// through its locked methods.

#ifndef KELVAR_SERVER_TURN_H_
#define KELVAR_SERVER_TURN_H_

#include <memory>
#include <string>

#include "kelvar-server/agent.h"
#include "kelvar-server/codec.h"
#include "kelvar-server/session.h"
#include "platform/cancel/context.h"
#include "platform/text/known_secrets.h"

namespace kelvar_server {

// A started turn: the session is already marked running with `context`.
struct Turn {
  std::shared_ptr<const BuiltAgent> agent;  // as installed when the turn started
  std::string user_id;
  std::shared_ptr<Session> session;
  platform::cancel::Context context;  // ended by interrupt and by the turn's end
  std::string turn_id;                // echoed, used for nothing else
  std::string prompt;                 // as given, not trimmed
  // Masked in every line of the turn (masked_output.h); null masks nothing.
  std::shared_ptr<const platform::text::KnownSecrets> secrets{};
};

// Runs `turn` to its end on the calling thread, writing its notifications to
// `out`. The session is idle again when this returns, on every way out.
void RunTurn(Turn&& turn, LineWriter& out);

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_TURN_H_
