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

bool Server::Dispatch(Request& request, std::string& line) {
  using Handler = void (Server::*)(Request&);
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
  if (request.HasId()) ReplyUnknownMethod(request, line);
  return true;
}

void Server::ReplyUnknownMethod(Request& request, std::string& line) {
  constexpr std::string_view kMessage = "unknown method: ";
  const auto masks = secrets();
  if (request.decoded_method != nullptr || request.method.empty()) {
    // Nothing of the line is read past this point (the id is a copy of its
    // own, the name is decoded or none): freed now, a huge name costs the
    // decoded copy and its quoted answer, not the line as well.
    std::string().swap(line);
    WriteMaskedLine(*out_, masks.get(), ErrorLine(std::move(request.id), kMethodNotFound, kMessage, request.method));
    return;
  }
  // The request's views dangle from here on: the line belongs to the answer.
  const auto pos = static_cast<size_t>(request.method.data() - line.data());
  const size_t count = request.method.size();
  WriteMaskedLine(*out_, masks.get(),
                  ErrorLine(std::move(request.id), kMethodNotFound, kMessage, TextWindow{std::move(line), pos, count}));
}

void Server::HandleNewSession(Request& request) {
  NewSessionParams params;
  if (!DecodeOrReply(request, &params)) return;
  auto session = sessions_.Create(params.session_id, std::move(params.cwd));
  Reply(request, JsonMap().String("sessionId", session->id()));
}

void Server::HandleResumeSession(Request& request) {
  ResumeSessionParams params;
  if (!DecodeOrReply(request, &params)) return;
  if (params.session_id.empty()) {
    ReplyError(request, kInvalidParams, "sessionId is required");
    return;
  }
  auto session = sessions_.Create(params.session_id, std::move(params.cwd));
  Reply(request, JsonMap().String("sessionId", session->id()));
}

void Server::HandleInterrupt(Request& request) {
  InterruptParams params;
  if (!DecodeOrReply(request, &params)) return;
  if (auto session = sessions_.Get(params.session_id)) session->Interrupt();
  Reply(request, JsonMap());
}

void Server::Reply(Request& request, JsonMap result) {
  if (!request.HasId()) return;
  ReleaseRequestLine();
  WriteMaskedLine(*out_, secrets().get(), ResultLine(std::move(request.id), std::move(result)));
}

void Server::ReplyError(Request& request, int code, std::string_view message) {
  ReleaseRequestLine();
  WriteMaskedLine(*out_, secrets().get(), ErrorLine(std::move(request.id), code, message));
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
