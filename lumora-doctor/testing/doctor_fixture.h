// -----------------------------------------------------------------------------
// File: doctor_fixture.h
// -----------------------------------------------------------------------------
//
// A sandbox for driving the built lumora-doctor end to end: a temporary HOME
// and product home, a fake gateway and npm registry on 127.0.0.1, and a
// folder of fake outside programs (bun, node, codex, git, lumora) that is the
// whole PATH. Every fake appends one line per call to `calls` in the record
// folder ("name|arg1|arg2..."), whatever environment it gets ($LT_RECORD is
// set in the script itself); the fake codex also saves, when called with
// `exec`, its environment (`export -p`) to `codex.env`, its working folder
// to `codex.cwd` and what that folder held to `codex.ls`.
//
// Example:
//
//   DoctorSandbox box;
//   box.WriteAuth(R"({"token":"t","base_url":")" + box.GatewayBase() + R"("})");
//   box.InstallAllTools();
//   auto run = box.Run({"check"});
//   EXPECT_EQ(box.Line(run, "[PASS] git_binary"), "[PASS] git_binary  ...");

#ifndef LUMORA_DOCTOR_TESTING_DOCTOR_FIXTURE_H_
#define LUMORA_DOCTOR_TESTING_DOCTOR_FIXTURE_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace lumora_doctor::testing {

// The token WriteValidAuth writes unless given another.
inline constexpr const char* kSignedInToken = "lm-0123456789abcdef0123456789";

class DoctorSandbox {
 public:
  DoctorSandbox();

  const std::string& home() const { return home_.path(); }
  std::string product_home() const { return home_.Join(".lumora"); }
  std::string bin() const { return bin_.path(); }
  platform::testing::FakeHttpServer& server() { return server_; }

  // The gateway base URL as auth.json names it (with a trailing "/").
  std::string GatewayBase() const { return server_.Url("/llm/"); }

  // Write a file into the product home or the home folder.
  void WriteProductFile(const std::string& name, const std::string& text) const;
  void WriteHomeFile(const std::string& name, const std::string& text) const;
  // Writes auth.json into the product home.
  void WriteAuth(const std::string& json) const { WriteProductFile("auth.json", json); }
  // auth.json with `token`, the fake gateway and an e-mail address.
  void WriteValidAuth(const std::string& token = kSignedInToken) const;

  // A fake program `name` that records its call, then runs `body`.
  void WriteTool(const std::string& name, const std::string& body) const;
  // Fakes of all five tools answering --version; codex answers `exec` with
  // "pong".
  void InstallAllTools() const;

  // Scripted gateway: chat probe 200, model list, registry HEAD 200.
  void ServeHealthyGateway();

  // The repair agent's side of the gateway: each chat-completions request
  // that is not the reachability probe (which carries max_tokens) gets the
  // next of `replies` (chat-completions bodies), then a text reply "no more".
  // Replaces the probe answer of ServeHealthyGateway with an equal one.
  void ServeAgentReplies(std::vector<std::string> replies);
  // The bodies the repair agent sent, in order.
  std::vector<std::string> AgentRequests() const;

  // Runs the test build (or `program`) with the sandbox's environment plus
  // `extra_env`. Standard input holds "y\n", so a fake that read the
  // terminal would see an answer.
  platform::testing::ProgramResult Run(const std::vector<std::string>& args,
                                       const std::map<std::string, std::string>& extra_env = {},
                                       const std::string& program = "lumora-doctor-e2e") const;

  // Like Run, with `stdin_text` as the whole standard input (the answers to
  // the approval prompts).
  platform::testing::ProgramResult RunWithInput(const std::vector<std::string>& args, const std::string& stdin_text,
                                                const std::map<std::string, std::string>& extra_env = {}) const;

  // The whole environment of a run: the sandbox's and `extra_env`.
  std::map<std::string, std::string> Environment(const std::map<std::string, std::string>& extra_env = {}) const;

  // The recorded calls ("name|args..."), in order.
  std::vector<std::string> Calls() const;
  // The fake codex's saved environment (name -> value), empty when absent.
  std::map<std::string, std::string> CodexEnv() const;
  // A file of the record folder ("codex.cwd"); "" when absent.
  std::string Recorded(const std::string& name) const { return record_.ReadFile(name); }
  // Every session log written so far, concatenated.
  std::string SessionLogs() const;

  // The output line starting with `prefix` (empty when none), and all lines.
  static std::string Line(const std::string& output, const std::string& prefix);
  static std::vector<std::string> Lines(const std::string& output);

 private:
  platform::testing::ProgramResult RunProgramWith(const std::vector<std::string>& args, const std::string& stdin_text,
                                                  const std::map<std::string, std::string>& extra_env,
                                                  const std::string& program) const;

  platform::testing::TempDir home_;
  platform::testing::TempDir bin_;
  platform::testing::TempDir record_;
  platform::testing::FakeHttpServer server_;
};

// A chat-completions answer asking for `calls` ({tool name, arguments
// JSON}), with ids "call_0", "call_1", ... in order.
std::string ToolCalls(const std::vector<std::pair<std::string, std::string>>& calls);
// A chat-completions answer of `text` alone.
std::string Text(const std::string& text);

// What the fake bun of BrokenCodexMachine does by default when asked to
// install: it repairs the machine.
inline constexpr const char* kBunInstallRepairs =
    "if [ \"$1\" = install ]; then : > \"$LT_RECORD/fixed\"; echo installed; fi\n";

// A machine signed in with `token` whose codex call fails (a conditionally
// required check) until "$LT_RECORD/fixed" exists. The fake bun answers
// --version and otherwise runs `bun_install` (a shell script) with PATH set
// to the system's folders, the sandbox's PATH holding the fakes only. The
// fake bash runs approved command lines through sh.
void BrokenCodexMachine(DoctorSandbox& box, const std::string& token,
                        const std::string& bun_install = kBunInstallRepairs);

}  // namespace lumora_doctor::testing

#endif  // LUMORA_DOCTOR_TESTING_DOCTOR_FIXTURE_H_
