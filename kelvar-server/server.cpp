#include "kelvar-server/server.h"

#include <utility>

#include "kelvar-server/masked_output.h"
#include "kelvar-server/secrets.h"
#include "kelvar/model/openai_api/client.h"
#include "platform/text/utf8.h"

namespace kelvar_server {

Server::Server(std::shared_ptr<LineWriter> out, AgentBuilder build_agent)
    : out_(std::move(out)),
      build_agent_(std::move(build_agent)),
      secrets_(std::make_shared<const platform::text::KnownSecrets>(kelvar::model::openai_api::MakeKnownSecrets())) {}

platform::Status Server::Serve(LineReader& in) {
  for (;;) {
    auto line = in.ReadLine();
    if (!line.ok()) return line.error();
    if (!line->has_value()) return {};
    if (!HandleLine(std::move(**line))) return {};
  }
}

bool Server::HandleLine(std::string line) {
  std::string_view trimmed = platform::text::TrimChars(line, " \t\r\n");
  if (trimmed.empty()) return true;
  auto request = DecodeRequest(trimmed);
  if (!request.ok()) {
    WriteMaskedLine(*out_, secrets().get(),
                    ErrorLine("", kParseError, "invalid JSON-RPC line: " + request.error().text()));
    return true;
  }
  return Dispatch(*request, line);
}

bool Server::Dispatch(const Request& request, std::string& line) {
  using Handler = void (Server::*)(const Request&);
  static constexpr std::pair<std::string_view, Handler> kHandlers[] = {
      {"initialize", &Server::HandleInitialize},
      {"newSession", &Server::HandleNewSession},
      {"resumeSession", &Server::HandleResumeSession},
      {"getHistory", &Server::HandleGetHistory},
      {"runTurn", &Server::HandleRunTurn},
      {"interrupt", &Server::HandleInterrupt},
  };
  if (request.method == "shutdown") {
    Reply(request, JsonMap());
    return false;
  }
  for (const auto& [method, handler] : kHandlers) {
    if (request.method == method) {
      request_line_ = &line;
      (this->*handler)(request);
      request_line_ = nullptr;
      return true;
    }
  }
  if (!request.HasId()) return true;
  if (request.decoded_method != nullptr) {
    // Nothing of the line is read past this point (the id is a copy of its
    // own, the name is decoded): freed now, a huge name costs the decoded
    // copy and its quoted answer, not the line as well. The request's
    // params view dangles from here on.
    std::string().swap(line);
  }
  ReplyError(request, kMethodNotFound, "unknown method: ", request.method);
  return true;
}

void Server::HandleNewSession(const Request& request) {
  NewSessionParams params;
  if (!DecodeOrReply(request, &params)) return;
  auto session = sessions_.Create(params.session_id, std::move(params.cwd));
  Reply(request, JsonMap().String("sessionId", session->id()));
}

void Server::HandleResumeSession(const Request& request) {
  ResumeSessionParams params;
  if (!DecodeOrReply(request, &params)) return;
  if (params.session_id.empty()) {
    ReplyError(request, kInvalidParams, "sessionId is required");
    return;
  }
  auto session = sessions_.Create(params.session_id, std::move(params.cwd));
  Reply(request, JsonMap().String("sessionId", session->id()));
}

void Server::HandleInterrupt(const Request& request) {
  InterruptParams params;
  if (!DecodeOrReply(request, &params)) return;
  if (auto session = sessions_.Get(params.session_id)) session->Interrupt();
  Reply(request, JsonMap());
}

void Server::Reply(const Request& request, const JsonMap& result) {
  if (!request.HasId()) return;
  ReleaseRequestLine();
  WriteMaskedLine(*out_, secrets().get(), ResultLine(request.id, result));
}

void Server::ReplyError(const Request& request, int code, std::string_view message, std::string_view detail) {
  // A detail may point into the line (an unknown method's name as written).
  if (detail.empty()) ReleaseRequestLine();
  WriteMaskedLine(*out_, secrets().get(), ErrorLine(request.id, code, message, detail));
}

void Server::ReleaseRequestLine() {
  if (request_line_ != nullptr) std::string().swap(*request_line_);
}

Server::Installed Server::installed() const {
  std::lock_guard lock(mu_);
  return installed_;
}

void Server::Install(std::shared_ptr<const BuiltAgent> agent, std::string user_id) {
  std::lock_guard lock(mu_);
  installed_ = Installed{std::move(agent), std::move(user_id)};
}

std::shared_ptr<const platform::text::KnownSecrets> Server::secrets() const {
  std::lock_guard lock(mu_);
  return secrets_;
}

void Server::LearnSecrets(const InitializeParams& params, const BuiltAgent* agent) {
  std::lock_guard lock(mu_);
  auto more = std::make_shared<platform::text::KnownSecrets>(*secrets_);
  AddInitializeSecrets(params, more.get());
  if (agent != nullptr && agent->secrets != nullptr) {
    for (const std::string& value : agent->secrets->values()) more->Add(value);
  }
  secrets_ = std::move(more);
}

}  // namespace kelvar_server
