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

  // Calls the handler of `request`, decoded from `line`. An unknown method
  // whose name was decoded into a copy of its own frees `line` before the
  // answer quotes the name back, so that a huge name is held twice at most.
  bool Dispatch(const Request& request, std::string& line);

  // Methods of the session table (server.cpp).
  void HandleNewSession(const Request& request);
  void HandleResumeSession(const Request& request);
  void HandleInterrupt(const Request& request);

  // Methods that need an agent (agent_requests.cpp).
  void HandleInitialize(const Request& request);
  void HandleGetHistory(const Request& request);
  void HandleRunTurn(const Request& request);

  // Runs a turn as a task of the shared pool that nobody waits for
  // (agent_requests.cpp).
  void StartTurn(Turn turn);

  // Decodes the request's params into `*params`; on failure answers -32602
  // with the reader's message (only with an id) and returns false.
  template <typename Params>
  bool DecodeOrReply(const Request& request, Params* params);

  // The result, written only when the request has an id.
  void Reply(const Request& request, const JsonMap& result);
  // The error, written in any case; its message is `message` followed by
  // `detail` (see ErrorLine).
  void ReplyError(const Request& request, int code, std::string_view message, std::string_view detail = {});

  // Frees the line of the request being handled, if any: its answer is the
  // last thing a handler does with it, and the answer waits in the writer's
  // queue, so a huge id costs its copy and the answer, not the line as
  // well. The request's method and params views dangle from then on. Reply
  // calls it, and ReplyError unless its detail may point into the line.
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
bool Server::DecodeOrReply(const Request& request, Params* params) {
  platform::Status status = DecodeParams(request.params, params);
  if (status.ok()) return true;
  if (request.HasId()) ReplyError(request, kInvalidParams, status.error().text());
  return false;
}

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_SERVER_H_
