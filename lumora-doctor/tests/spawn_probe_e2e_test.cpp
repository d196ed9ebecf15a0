// End-to-end runs of the codex spawn probe: the doctor against a fake codex
// that replays what the real codex 0.177.3 printed (codex_captures.h), and,
// when a codex is on the test's PATH, against that real codex, both talking
// to a fake gateway on 127.0.0.1.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumora-doctor/testing/codex_captures.h"
#include "lumora-doctor/testing/doctor_fixture.h"

namespace lumora_doctor::testing {
namespace {

using platform::testing::FakeResponse;
using platform::testing::FakeStream;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The report lines of the probe's row: "[FAIL] spawn_probe_codex<padding>
// DETAIL" and, unless it passed, "       remediation: HINT".
std::string ProbeRow(const std::string& tag, const std::string& detail, const std::string& hint = "") {
  std::string row = tag + " spawn_probe_codex               " + detail + "\n";
  return hint.empty() ? row : row + "       remediation: " + hint + "\n";
}

// The `spawn_probe_codex` record of the report the repair agent got first.
nlohmann::json ProbeRecordSentToTheModel(const DoctorSandbox& box) {
  std::vector<std::string> bodies = box.AgentRequests();
  if (bodies.empty()) return nullptr;
  std::string prompt = nlohmann::json::parse(bodies[0])["messages"][1]["content"];
  size_t start = prompt.find("```json\n");
  size_t end = prompt.find("\n```\n", start);
  if (start == std::string::npos || end == std::string::npos) return nullptr;
  nlohmann::json report = nlohmann::json::parse(prompt.substr(start + 8, end - start - 8));
  for (const auto& row : report["results"]) {
    if (row["id"] == "spawn_probe_codex") return row;
  }
  return nullptr;
}

// A signed-in machine with every tool and a healthy gateway that lists one
// model, "gpt-test".
void SignedInMachine(DoctorSandbox& box) {
  box.WriteValidAuth();
  box.InstallAllTools();
  box.ServeHealthyGateway();
  box.server().Respond("GET", "/llm/v1/models", FakeResponse::Json(R"({"object":"list","data":[{"id":"gpt-test"}]})"));
}

const char* const kRefusedHint =
    "The gateway refused codex's request; its answer quoted in this row says why (often the model or the account's "
    "plan)";
const char* const kVersionHint = "Run `which codex && codex --version` to confirm the expected CLI is invoked";

// Each answer of the gateway as codex printed it gives the row that tells
// it, on the terminal and in the session log alike; codex's ordinary success
// passes, and a codex that does not know the probe's options is still a
// version mismatch.
TEST(SpawnProbeE2E, TheRowTellsWhatTheReplayedCodexSaid) {
  const struct {
    const char* capture;
    std::string row;
  } cases[] = {
      {"ok", ProbeRow("[PASS]", "codex spawn probe: ok")},
      {"bad-request", ProbeRow("[FAIL]",
                               "codex spawn probe: gateway refused the request: Model gpt-test is not offered on the "
                               "Hobby plan; ask an admin to enable it",
                               kRefusedHint)},
      {"forbidden", ProbeRow("[FAIL]",
                             "codex spawn probe: gateway answered 403 Forbidden: Your organisation has not enabled "
                             "model gpt-test for this key",
                             kRefusedHint)},
      {"forbidden-unauthorized",
       ProbeRow("[FAIL]",
                "codex spawn probe: gateway answered 403 Forbidden: Unauthorized: this key cannot use model gpt-test",
                kRefusedHint)},
      {"rate-limited",
       ProbeRow("[FAIL]", "codex spawn probe: gateway answered 429 Too Many Requests (codex exceeded its retry limit)",
                "The gateway is limiting requests for this key; wait a few minutes, then run the doctor again")},
      {"server-error", ProbeRow("[FAIL]",
                                "codex spawn probe: gateway answered with a server error (codex: We\xe2\x80\x99re "
                                "currently experiencing high demand, which may cause temporary errors.)",
                                "The gateway failed to answer codex; run the doctor again later, and tell the "
                                "gateway's operators if it persists")},
      {"refused-key", ProbeRow("[FAIL]", "codex spawn probe: auth rejected by gateway",
                               "No known root cause detected. Please share this doctor log and ~/.lumora/daemon.log "
                               "on the Lumora issue tracker.")},
      {"unknown-argument",
       ProbeRow("[FAIL]", "codex spawn probe: unexpected output (version mismatch?)", kVersionHint)},
  };
  for (const auto& c : cases) {
    DoctorSandbox box;
    SignedInMachine(box);
    box.WriteTool("codex", ReplayCodexCapture(c.capture));
    auto run = box.Run({"check"});
    ASSERT_EQ(run.exit_code, 0) << c.capture << "\n" << run.stderr_text;
    EXPECT_THAT(run.stdout_text, HasSubstr("\n" + c.row)) << c.capture;
    EXPECT_THAT(box.SessionLogs(), HasSubstr("\n" + c.row)) << c.capture;
    EXPECT_THAT(box.Calls(), Contains(StartsWith("codex|exec|"))) << c.capture;
  }
}

// The model is shown the line that failed, once, not the banner, the echoed
// prompt or the warnings codex printed before it.
TEST(SpawnProbeE2E, TheModelSeesTheFailureLineOnce) {
  DoctorSandbox box;
  SignedInMachine(box);
  box.WriteTool("codex", ReplayCodexCapture("bad-request"));
  box.ServeAgentReplies({Text("ok")});
  auto run = box.RunWithInput({"run"}, "");
  ASSERT_EQ(run.exit_code, 1) << run.stdout_text;
  nlohmann::json probe = ProbeRecordSentToTheModel(box);
  ASSERT_TRUE(probe.is_object()) << run.stdout_text;
  EXPECT_EQ(probe["detail"],
            "codex spawn probe: gateway refused the request: Model gpt-test is not offered on the Hobby plan; ask an "
            "admin to enable it");
  EXPECT_EQ(probe["stderr_tail"],
            "ERROR: {\"error\": {\"message\": \"Model gpt-test is not offered on the Hobby plan; ask an admin to "
            "enable it\", \"type\": \"invalid_request_error\"}}\n");
  EXPECT_EQ(probe["remediation_hint"], kRefusedHint);
}

// TMPDIR naming a folder that does not exist: the row names the scratch
// folder that could not be made and why, and codex is not started.
TEST(SpawnProbeE2E, AScratchFolderThatCannotBeMadeIsNamed) {
  DoctorSandbox box;
  SignedInMachine(box);
  const std::string missing = box.home() + "/no-such-tmp";
  auto run = box.Run({"check"}, {{"TMPDIR", missing}});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string row = ProbeRow("[FAIL]",
                                   "codex spawn probe: could not make its scratch folder: make a temporary folder in " +
                                       missing + ": no such file or directory",
                                   "TMPDIR (else /tmp) must name an existing folder you can write to");
  EXPECT_THAT(run.stdout_text, HasSubstr("\n" + row));
  EXPECT_THAT(box.SessionLogs(), HasSubstr("\n" + row));
  EXPECT_THAT(box.Calls(), Not(Contains(StartsWith("codex|exec|"))));
}

// The first executable `name` on the test's own PATH; nullopt when none.
std::optional<std::string> OnTestPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return std::nullopt;
}

// A response stream of the gateway's Responses API that says "pong".
FakeStream Pong() {
  FakeStream stream;
  for (const char* event :
       {R"({"type":"response.created","response":{"id":"resp_1"}})",
        R"({"type":"response.output_item.done","item":{"type":"message","role":"assistant","id":"msg_1",)"
        R"("content":[{"type":"output_text","text":"pong"}]}})",
        R"({"type":"response.completed","response":{"id":"resp_1","usage":{"input_tokens":1,)"
        R"("input_tokens_details":null,"output_tokens":1,"output_tokens_details":null,"total_tokens":2}}})"}) {
    std::string type = nlohmann::json::parse(event)["type"];
    stream.Write("event: " + type + "\ndata: " + event + "\n\n");
  }
  return stream;
}

// The real codex 0.177.3, the version the captures are of, when the test's
// PATH has it (and node for its npm entry point): it asks the gateway's
// /v1/responses, and the row tells what the gateway answered. Without it
// the captures above stand in.
TEST(SpawnProbeE2E, TheRealCodexAgainstALoopbackGateway) {
  std::optional<std::string> codex = OnTestPath("codex");
  std::optional<std::string> node = OnTestPath("node");
  if (!codex || !node) GTEST_SKIP() << "no codex (and node) on PATH";
  const std::string version = platform::testing::RunProgram(*codex, {"--version"}).stdout_text;
  if (version != "codex-cli 0.177.3\n") GTEST_SKIP() << "the codex on PATH is not 0.177.3: " << version;
  const struct {
    const char* name;
    std::optional<FakeResponse> answer;  // nullopt: a streamed "pong"
    std::string row;
  } cases[] = {
      {"ok", std::nullopt, ProbeRow("[PASS]", "codex spawn probe: ok")},
      {"400",
       FakeResponse::Json(R"({"error": {"message": "Model gpt-test is not offered on the Hobby plan; ask an admin to )"
                          R"(enable it", "type": "invalid_request_error"}})",
                          400),
       ProbeRow("[FAIL]",
                "codex spawn probe: gateway refused the request: Model gpt-test is not offered on the Hobby plan; ask "
                "an admin to enable it",
                kRefusedHint)},
      {"401",
       FakeResponse::Json(R"({"error": {"message": "Incorrect API key provided", "code": "invalid_api_key"}})", 401),
       ProbeRow("[FAIL]", "codex spawn probe: auth rejected by gateway",
                "No known root cause detected. Please share this doctor log and ~/.lumora/daemon.log on the Lumora "
                "issue tracker.")},
      {"403", FakeResponse::Json(R"({"error": {"message": "Not for this key", "type": "permission_error"}})", 403),
       ProbeRow("[FAIL]", "codex spawn probe: gateway answered 403 Forbidden: Not for this key", kRefusedHint)},
      {"403 Unauthorized",
       FakeResponse::Json(
           R"({"error": {"message": "Unauthorized: this key cannot use model gpt-test", "type": "permission_error"}})",
           403),
       ProbeRow("[FAIL]",
                "codex spawn probe: gateway answered 403 Forbidden: Unauthorized: this key cannot use model gpt-test",
                kRefusedHint)},
      {"401 Key expired",
       FakeResponse::Json(R"({"error": {"message": "Key expired", "type": "invalid_request_error"}})", 401),
       ProbeRow("[FAIL]", "codex spawn probe: auth rejected by gateway",
                "No known root cause detected. Please share this doctor log and ~/.lumora/daemon.log on the Lumora "
                "issue tracker.")},
      {"429", FakeResponse::Json(R"({"error": {"message": "Slow down", "type": "rate_limit_error"}})", 429),
       ProbeRow("[FAIL]", "codex spawn probe: gateway answered 429 Too Many Requests (codex exceeded its retry limit)",
                "The gateway is limiting requests for this key; wait a few minutes, then run the doctor again")},
  };
  for (const auto& c : cases) {
    DoctorSandbox box;
    SignedInMachine(box);
    for (const char* tool : {"codex", "node"}) std::remove((box.bin() + "/" + tool).c_str());
    ASSERT_EQ(symlink(codex->c_str(), (box.bin() + "/codex").c_str()), 0);
    ASSERT_EQ(symlink(node->c_str(), (box.bin() + "/node").c_str()), 0);
    if (c.answer) {
      box.server().Respond("POST", "/llm/v1/responses", *c.answer);
    } else {
      box.server().Respond("POST", "/llm/v1/responses", Pong());
    }
    auto run = box.Run({"check"});
    ASSERT_EQ(run.exit_code, 0) << c.name << "\n" << run.stderr_text;
    EXPECT_THAT(run.stdout_text, HasSubstr("\n" + c.row)) << c.name;
    size_t asked = 0;
    for (const auto& request : box.server().requests()) {
      if (request.path == "/llm/v1/responses") {
        EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kSignedInToken) << c.name;
        ++asked;
      }
    }
    EXPECT_GE(asked, 1u) << c.name;
  }

  // What the real codex printed reaches the model as its one failure line.
  DoctorSandbox box;
  SignedInMachine(box);
  for (const char* tool : {"codex", "node"}) std::remove((box.bin() + "/" + tool).c_str());
  ASSERT_EQ(symlink(codex->c_str(), (box.bin() + "/codex").c_str()), 0);
  ASSERT_EQ(symlink(node->c_str(), (box.bin() + "/node").c_str()), 0);
  box.server().Respond("POST", "/llm/v1/responses", *cases[1].answer);
  box.ServeAgentReplies({Text("ok")});
  auto run = box.RunWithInput({"run"}, "");
  ASSERT_EQ(run.exit_code, 1) << run.stdout_text;
  nlohmann::json probe = ProbeRecordSentToTheModel(box);
  ASSERT_TRUE(probe.is_object()) << run.stdout_text;
  EXPECT_EQ(probe["stderr_tail"],
            "ERROR: {\"error\": {\"message\": \"Model gpt-test is not offered on the Hobby plan; ask an admin to "
            "enable it\", \"type\": \"invalid_request_error\"}}\n");
}

}  // namespace
}  // namespace lumora_doctor::testing
