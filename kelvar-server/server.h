// -----------------------------------------------------------------------------
// File: server.h
// -----------------------------------------------------------------------------
//
// The dispatcher of kelvar-server: reads one request per line, answers on the
// line writer, owns the session table and the installed agent.
//
// Example:
//
//   auto out = std::make_shared<LineWriter>(STDOUT_FILENO);
//   LineReader in(STDIN_FILENO, "/dev/stdin");
//   Server server(out, [model_env](const InitializeParams& p) { return BuildAgent(p, model_env); });
//   platform::Status st = server.Serve(in);   // until end of input or shutdown
//
// Requests are handled one at a time, in arrival order, on the thread that
// calls Serve; only turns run beside it (turn.h), each as a pool task
// nobody waits for, holding shared references to the line writer, its agent and its
// session, never to the Server. Results are written only for requests with
// an id; errors are written in any case (with a null id), except
// param-decoding errors and unknown methods, which need an id.
//
// Every line goes out through masked_output.h with the secrets of every
// initialize so far masked (secrets.h): a secret once given stays masked,
// also after a later initialize brings another; each turn masks with the
// secrets known when it started.
//
// Locks, never held two at a time: `mu_` guards the installed agent (with
// its session root and session file provider), the user id and the known
// secrets; the session
// table and each session have their own (session.h); the line writer has its
// own (codec.h).

#ifndef KELVAR_SERVER_SERVER_H_
#define KELVAR_SERVER_SERVER_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "kelvar-server/agent.h"
#include "kelvar-server/codec.h"
#include "kelvar-server/rpc.h"
#include "kelvar-server/session.h"
#include "kelvar-server/turn.h"
#include "platform/result.h"
#include "platform/text/known_secrets.h"

namespace kelvar_server {

// Builds the agent that initialize installs; BuildAgent in the program.
using AgentBuilder = std::function<platform::Result<std::shared_ptr<const BuiltAgent>>(const InitializeParams&)>;

class Server {
 public:
  Server(std::shared_ptr<LineWriter> out, AgentBuilder build_agent);

  // Reads and handles lines until end of input or `shutdown` (ok), or until
  // reading fails (that error, unanswered).
  platform::Status Serve(LineReader& in);

  // Handles one input line: trims space, tab, CR and LF; skips an empty
  // line; answers a malformed one with -32700 and a null id. Returns false
  // when the reading loop must end (after `shutdown`). The line is taken
  // whole so that it can be freed early: see Dispatch.
  bool HandleLine(std::string line);

  SessionStore& sessions() { return sessions_; }

 private:
  // What initialize installed; `agent` is null before the first success.
  struct Installed {
    std::shared_ptr<const BuiltAgent> agent;
    std::string user_id;
  };

  // Calls the handler of `request`, decoded from `line`, or answers an
  // unknown method (ReplyUnknownMethod).
  bool Dispatch(Request& request, std::string& line);

  // Answers -32601 for `request`, decoded from `line`, which has an id. A
  // name that lies in the line as it reads is written from the line, moved
  // into the answer; one decoded into a copy of its own frees the line
  // first. Either way a huge name is held once, with the id, while its
  // answer waits to be written.
  void ReplyUnknownMethod(Request& request, std::string& line);

  // Methods of the session table (server.cpp).
  void HandleNewSession(Request& request);
  void HandleResumeSession(Request& request);
  void HandleInterrupt(Request& request);

  // Methods that need an agent (agent_requests.cpp).
  void HandleInitialize(Request& request);
  void HandleGetHistory(Request& request);
  void HandleRunTurn(Request& request);

  // Runs a turn as a task of the shared pool that nobody waits for
  // (agent_requests.cpp).
  void StartTurn(Turn turn);

  // Decodes the request's params into `*params`; on failure answers -32602
  // with the reader's message (only with an id) and returns false.
  template <typename Params>
  bool DecodeOrReply(Request& request, Params* params);

  // The result, written only when the request has an id. The answer is the
  // last thing a handler does with its request: the request's id and the
  // result's values move into the answer line, so a huge one is not held
  // twice while the answer waits to be written. The request has no id
  // afterwards.
  void Reply(Request& request, JsonMap result);
  // The error, written in any case, taking the id as Reply does. `message`
  // must not point into the request's line, which is freed first.
  void ReplyError(Request& request, int code, std::string_view message);

  // Frees the line of the request being handled, if any: its answer is the
  // last thing a handler does with it, and the answer waits in the writer's
  // queue, so a huge id costs the id, not the line as well. The request's
  // method and params views dangle from then on. Reply and ReplyError call
  // it.
  void ReleaseRequestLine();

  Installed installed() const;
  void Install(std::shared_ptr<const BuiltAgent> agent, std::string user_id);

  // The secrets masked in every line; never null.
  std::shared_ptr<const platform::text::KnownSecrets> secrets() const;
  // Adds the secrets of `params` and, once it is built, those of `agent`
  // (its environment's among them) to the ones masked from now on.
  void LearnSecrets(const InitializeParams& params, const BuiltAgent* agent);

  const std::shared_ptr<LineWriter> out_;
  const AgentBuilder build_agent_;
  // The line of the request whose handler runs (Dispatch), else null; only
  // the reading thread touches it.
  std::string* request_line_ = nullptr;
  SessionStore sessions_;
  mutable std::mutex mu_;  // guards installed_ and secrets_
  Installed installed_;
  // Replaced, never changed, when secrets are added: a turn keeps the one it
  // started with.
  std::shared_ptr<const platform::text::KnownSecrets> secrets_;
};

template <typename Params>
bool Server::DecodeOrReply(Request& request, Params* params) {
  platform::Status status = DecodeParams(request.params, params);
  if (status.ok()) return true;
  if (request.HasId()) ReplyError(request, kInvalidParams, status.error().text());
  return false;
}

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_SERVER_H_
