#include "lumora-doctor/testing/doctor_fixture.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

namespace lumora_doctor::testing {
namespace {

using platform::testing::FakeResponse;
using platform::testing::ReadFile;

}  // namespace

DoctorSandbox::DoctorSandbox() = default;

void DoctorSandbox::WriteProductFile(const std::string& name, const std::string& text) const {
  home_.WriteFile(".lumora/" + name, text);
}

void DoctorSandbox::WriteHomeFile(const std::string& name, const std::string& text) const {
  home_.WriteFile(name, text);
}

void DoctorSandbox::WriteValidAuth(const std::string& token) const {
  WriteAuth(R"({"token":")" + token + R"(","base_url":")" + GatewayBase() + R"(","email":"someone@example.com"})");
}

void DoctorSandbox::WriteTool(const std::string& name, const std::string& body) const {
  // The line is written with one printf, so that fakes the doctor runs at
  // the same time never interleave their records (the "x" keeps trailing
  // line feeds of the last argument). The record folder is written into the
  // script: the doctor may start a fake with a pared-down environment.
  platform::testing::WriteScript(bin(), name,
                                 "#!/bin/sh\nLT_RECORD='" + record_.path() + "'\ncall=$(printf '%s' '" + name +
                                     "'; for a in \"$@\"; do printf '|%s' \"$a\"; done; printf x)\n"
                                     "printf '%s\\n' \"${call%x}\" >> \"$LT_RECORD/calls\"\n" +
                                     body);
}

void DoctorSandbox::InstallAllTools() const {
  for (const char* name : {"bun", "node", "git", "lumora"}) WriteTool(name, std::string("echo '") + name + " 1.0.0'\n");
  WriteTool("codex",
            "case \"$1\" in\n"
            "  --version) echo 'codex-cli 0.9.0' ;;\n"
            "  exec) export -p > \"$LT_RECORD/codex.env\"; pwd > \"$LT_RECORD/codex.cwd\";\n"
            "        ls -A > \"$LT_RECORD/codex.ls\"; echo pong ;;\n"
            "esac\n");
}

void DoctorSandbox::ServeHealthyGateway() {
  server_.Respond("POST", "/llm/v1/chat/completions", FakeResponse::Json(R"({"choices":[]})"));
  server_.Respond(
      "GET", "/llm/v1/models",
      FakeResponse::Json(R"({"object":"list","data":[{"id":"gpt-4.1"},{"id":"o3"},{"id":"GPT-5-Codex"}]})"));
  server_.Respond("*", "/registry/@openai/codex", FakeResponse::Json("{}"));
}

void DoctorSandbox::ServeAgentReplies(std::vector<std::string> replies) {
  auto queue = std::make_shared<std::deque<std::string>>(replies.begin(), replies.end());
  auto mu = std::make_shared<std::mutex>();
  server_.Handle("POST", "/llm/v1/chat/completions",
                 [queue, mu](const platform::testing::RecordedRequest& request) -> platform::testing::FakeReply {
                   if (request.body.find("\"max_tokens\"") != std::string::npos) {
                     return FakeResponse::Json(R"({"choices":[]})");
                   }
                   std::lock_guard<std::mutex> lock(*mu);
                   if (queue->empty()) {
                     return FakeResponse::Json(Text("no more"));
                   }
                   std::string next = queue->front();
                   queue->pop_front();
                   return FakeResponse::Json(next);
                 });
}

std::vector<std::string> DoctorSandbox::AgentRequests() const {
  std::vector<std::string> bodies;
  for (const auto& request : server_.requests()) {
    if (request.path == "/llm/v1/chat/completions" && request.body.find("\"max_tokens\"") == std::string::npos) {
      bodies.push_back(request.body);
    }
  }
  return bodies;
}

platform::testing::ProgramResult DoctorSandbox::Run(const std::vector<std::string>& args,
                                                    const std::map<std::string, std::string>& extra_env,
                                                    const std::string& program) const {
  return RunProgramWith(args, "y\n", extra_env, program);
}

platform::testing::ProgramResult DoctorSandbox::RunWithInput(
    const std::vector<std::string>& args, const std::string& stdin_text,
    const std::map<std::string, std::string>& extra_env) const {
  return RunProgramWith(args, stdin_text, extra_env, "lumora-doctor-e2e");
}

platform::testing::ProgramResult DoctorSandbox::RunProgramWith(const std::vector<std::string>& args,
                                                               const std::string& stdin_text,
                                                               const std::map<std::string, std::string>& extra_env,
                                                               const std::string& program) const {
  platform::testing::ProgramOptions options;
  options.clear_env = true;
  options.home = home();
  options.env = Environment(extra_env);
  options.stdin_text = stdin_text;
  options.timeout = std::chrono::seconds(60);
  return platform::testing::RunProgram(platform::testing::BuiltProgram(program), args, options);
}

std::map<std::string, std::string> DoctorSandbox::Environment(
    const std::map<std::string, std::string>& extra_env) const {
  std::map<std::string, std::string> env = {
      {"HOME", home()},
      {"LUMORA_HOME", product_home()},
      {"PATH", bin() + ":/usr/local/bin"},
      {"LT_RECORD", record_.path()},
      {"LUMORA_DOCTOR_TEST_REGISTRY_URL", server_.Url("/registry/@openai/codex")},
  };
  for (const auto& [name, value] : extra_env) env[name] = value;
  return env;
}

std::vector<std::string> DoctorSandbox::Calls() const { return Lines(record_.ReadFile("calls")); }

std::map<std::string, std::string> DoctorSandbox::CodexEnv() const {
  std::map<std::string, std::string> env;
  for (const std::string& line : Lines(record_.ReadFile("codex.env"))) {
    if (line.rfind("export ", 0) != 0) continue;
    std::string rest = line.substr(7);
    size_t eq = rest.find('=');
    if (eq == std::string::npos) continue;
    std::string value = rest.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    for (size_t at = value.find("'\\''"); at != std::string::npos; at = value.find("'\\''", at + 1)) {
      value.replace(at, 4, "'");
    }
    env[rest.substr(0, eq)] = value;
  }
  return env;
}

std::string DoctorSandbox::SessionLogs() const {
  std::string all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(product_home() + "/doctor-logs", ec)) {
    all += ReadFile(entry.path().string());
  }
  return all;
}

std::string DoctorSandbox::Line(const std::string& output, const std::string& prefix) {
  for (const std::string& line : Lines(output)) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return {};
}

std::vector<std::string> DoctorSandbox::Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::stringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ToolCalls(const std::vector<std::pair<std::string, std::string>>& calls) {
  nlohmann::json list = nlohmann::json::array();
  for (size_t i = 0; i < calls.size(); ++i) {
    list.push_back({{"id", "call_" + std::to_string(i)},
                    {"type", "function"},
                    {"function", {{"name", calls[i].first}, {"arguments", calls[i].second}}}});
  }
  return nlohmann::json{
      {"choices", {{{"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", list}}}}}}}
      .dump();
}

std::string Text(const std::string& text) {
  return nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump();
}

void BrokenCodexMachine(DoctorSandbox& box, const std::string& token, const std::string& bun_install) {
  box.WriteValidAuth(token);
  box.InstallAllTools();
  box.ServeHealthyGateway();
  box.WriteTool("codex",
                "case \"$1\" in\n"
                "  --version) echo 'codex-cli 0.9.0' ;;\n"
                "  exec) if [ -f \"$LT_RECORD/fixed\" ]; then echo pong; else echo 'boom' >&2; exit 1; fi ;;\n"
                "esac\n");
  box.WriteTool("bun",
                "if [ \"$1\" = --version ]; then echo 'bun 1.0.0'; exit 0; fi\nPATH=/usr/bin:/bin\n" + bun_install);
  box.WriteTool("bash", "[ \"$1\" = -lc ] && shift\nexec /bin/sh -c \"$1\"\n");
}

}  // namespace lumora_doctor::testing
