// End-to-end runs of `lumora-doctor run`: the repair rounds against a fake
// gateway that scripts the model's tool calls round by round, fake programs
// first on PATH, and the user's answers to the approval prompts on stdin.

#include <atomic>
#include <future>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumora-doctor/testing/doctor_fixture.h"
#include "platform/testing/pty_session.h"

namespace lumora_doctor::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the built doctor binary end to end and checks what it prints, sends and runs. Each test
// builds its own DoctorSandbox, plants fake programs and a sign-in file, and scripts the gateway's
// replies in the order the loop will ask for them. It then runs `run` with approval answers on
// stdin, or through a pseudo-terminal, and inspects four outputs: stdout, the request bodies the
// gateway recorded, the argument lists the fake programs logged through Calls() (argv joined by
// `|`), and the session log. No state is shared between tests. Where BrokenCodexMachine is used,
// kToken goes in as the stored token, and every secrecy check searches for it verbatim.
const std::string kToken = "c2VjcmV0LXRva2VuLTEyMw==";  // base64: no pattern mask would see it

// Three separate sandboxes cover the ways `run` can end before any round: healthy checks, a
// missing sign-in file, and a token that cannot be a header value.
TEST(RunE2E, NoRepairNeededOrNoSignInToRepairWith) {
  DoctorSandbox box;
  box.InstallAllTools();
  box.WriteValidAuth();
  box.ServeHealthyGateway();
  auto healthy = box.Run({});  // no subcommand means `run`
  EXPECT_EQ(healthy.exit_code, 0) << healthy.stdout_text;
  EXPECT_THAT(healthy.stdout_text, HasSubstr("Self-healing loop engaged.\n"));
  EXPECT_THAT(healthy.stdout_text, HasSubstr("\n\nRequired checks pass. No automated repair is needed.\n"));
  EXPECT_THAT(healthy.stdout_text, Not(HasSubstr("Final diagnostics:")));
  // The healthy path never asks the model anything, so even one recorded request would mean the
  // loop started.
  EXPECT_TRUE(box.AgentRequests().empty());

  DoctorSandbox bare;
  bare.InstallAllTools();
  // Naming `run` explicitly must behave as the default did; with no sign-in file written, the loop
  // stops before its first round.
  auto no_auth = bare.Run({"run"});
  // Status 2 marks a loop that could not start, as distinct from 1, which the later tests get when
  // required checks still fail after the rounds.
  EXPECT_EQ(no_auth.exit_code, 2);
  EXPECT_THAT(no_auth.stdout_text, HasSubstr("\nerror: Cannot start agent loop: read " + bare.product_home() +
                                             "/auth.json: no such file or directory\n"
                                             "Please sign in via Lumora desktop to populate ~/.lumora/auth.json.\n"));
  EXPECT_THAT(no_auth.stdout_text, Not(HasSubstr("Round 1")));

  // A token that could forge a header cannot build the gateway client.
  DoctorSandbox forged;
  forged.InstallAllTools();
  // The raw string writes a JSON escape for CR LF into the file, so the parsed token holds a real
  // CR LF followed by a header-like line.
  forged.WriteAuth(R"({"token":"abc\r\nX-Injected: 1","base_url":")" + forged.GatewayBase() + R"("})");
  auto unsendable = forged.Run({"run", "--skip-spawn-probe"});
  EXPECT_EQ(unsendable.exit_code, 2);
  EXPECT_THAT(unsendable.stdout_text,
              HasSubstr("\nerror: Cannot start agent loop: api key is not a valid header value\n"));
  EXPECT_TRUE(forged.AgentRequests().empty());
}

TEST(RunE2E, AnApprovedInstallRepairsTheMachineAndNoSecretReachesTheModel) {
  // The first pass has every fake program. The second deletes the `lumora` fake from the sandbox
  // bin, so an optional check still fails after the repair while the required ones pass. Only the
  // first pass goes on to inspect bodies and logs.
  for (bool lumora_missing : {false, true}) {
    DoctorSandbox box;
    BrokenCodexMachine(box, kToken);
    if (lumora_missing) std::remove((box.bin() + "/lumora").c_str());
    const std::string auth_path = box.product_home() + "/auth.json";
    // Both replies belong to round 1. The loop answers the four calls with tool messages and asks
    // the model again, and the text reply ends the round before the re-check.
    box.ServeAgentReplies({
        ToolCalls({{"check_binary", R"({"name":"bun"})"},
                   {"read_file", R"({"path":")" + auth_path + R"("})"},
                   {"run_install_cmd", R"({"command_line":"bun install -g @openai/codex","reason":"codex fails"})"},
                   {"summarize_progress", R"({"done":false,"status":"installed codex","next_steps":"re-check"})"}}),
        Text("Installed codex; please re-check."),
    });
    // The sign-in file is read once the person agrees; the install is approved.
    auto run = box.RunWithInput({"run"}, "y\n\n");
    const std::string& out = run.stdout_text;
    ASSERT_EQ(run.exit_code, 0) << out << run.stderr_text;
    EXPECT_THAT(out, HasSubstr("[FAIL] spawn_probe_codex"));
    EXPECT_THAT(out, HasSubstr("\n\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80 Round 1 / 8 "
                               "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\n"));
    // With stdin a pipe, nothing echoes the typed Enter, so the decision follows the prompt on the
    // same line; the terminal test sees the echoed newline in between.
    EXPECT_THAT(out,
                HasSubstr("\nAction requested\n  type: run_install_cmd\n  detail: bun install -g @openai/codex\n"
                          "  reason: codex fails\n\n[Enter]=approve  [s]=skip  [q]=quit :   decision: Approved\n"));
    EXPECT_THAT(out, HasSubstr("\nLLM:\nInstalled codex; please re-check.\n"
                               "progress: done=false  status=installed codex\n  next_steps: re-check\n"
                               "\nAll checks now pass.\n\nFinal diagnostics:\n"));
    EXPECT_THAT(out, HasSubstr("[PASS] spawn_probe_codex"));
    EXPECT_THAT(out, HasSubstr(lumora_missing ? "\n\xe2\x9a\xa0\xef\xb8\x8f  Required checks pass, but some optional "
                                                "checks still failing.\n"
                                              : "\n\xe2\x9c\x85 Environment is healthy.\n"));
    // The approved install ran through `bash -lc` with the whole command line as a single
    // argument.
    EXPECT_THAT(box.Calls(), Contains("bash|-lc|bun install -g @openai/codex"))
        << ::testing::PrintToString(box.Calls());
    if (lumora_missing) continue;

    // What the gateway received: the model, the preamble, the tools in order,
    // the round prompt, and the tool results as tool messages, all masked.
    std::vector<std::string> bodies = box.AgentRequests();
    // Exactly two bodies, one per scripted reply; a third would mean the loop asked the model
    // again after its text reply.
    ASSERT_EQ(bodies.size(), 2u);
    nlohmann::json first = nlohmann::json::parse(bodies[0]);
    EXPECT_EQ(first["model"], "gpt-5.5-ops");
    // Message 0 is the system preamble, and message 1 is the round prompt with the environment
    // report embedded as a fenced JSON block.
    EXPECT_THAT(first["messages"][0]["content"].get<std::string>(), StartsWith("You are Lumora Doctor"));
    std::string prompt = first["messages"][1]["content"];
    EXPECT_THAT(prompt, StartsWith("Current environment report (structured JSON follows):\n\n```json\n{\n"));
    EXPECT_THAT(prompt, HasSubstr("\"id\": \"spawn_probe_codex\""));
    EXPECT_THAT(prompt, HasSubstr("\n```\n\nPlease diagnose and, if something is broken, call the appropriate tools "
                                  "to fix it. Always call `summarize_progress` at the end of this round."));
    std::vector<std::string> tool_names;
    // The whole list is compared, so adding, dropping or reordering a tool fails the check.
    for (const auto& tool : first["tools"]) tool_names.push_back(tool["function"]["name"]);
    EXPECT_EQ(tool_names, (std::vector<std::string>{"check_binary", "check_spawn", "check_http_get", "get_path_env",
                                                    "read_file", "run_install_cmd", "summarize_progress"}));
    nlohmann::json second = nlohmann::json::parse(bodies[1]);
    // Seven messages: preamble, round prompt, the assistant turn holding the four calls, then one
    // tool message per call in call order. So index 3 answers call_0 (check_binary) and index 6
    // answers summarize_progress.
    ASSERT_EQ(second["messages"].size(), 7u);
    EXPECT_EQ(second["messages"][3]["role"], "tool");
    EXPECT_EQ(second["messages"][3]["tool_call_id"], "call_0");
    EXPECT_EQ(second["messages"][3]["content"], R"({"found":true,"name":"bun","path":")" + box.bin() + R"(/bun"})");
    // The quotes are escaped because the auth file's text sits inside the read_file result's own
    // JSON string.
    EXPECT_THAT(second["messages"][4]["content"].get<std::string>(), HasSubstr(R"(\"token\":\"(redacted)\")"));
    EXPECT_EQ(second["messages"][5]["content"], R"({"exit_code":0,"stderr_tail":"","stdout_tail":"installed\n"})");
    EXPECT_EQ(second["messages"][6]["content"], R"({"recorded":true})");
    // Every whole body is searched, so the token cannot slip through the report, the history or
    // the tool results.
    for (const std::string& body : bodies) EXPECT_THAT(body, Not(HasSubstr(kToken)));

    // The log has the loop's lines, masked, but not the approval block.
    std::string log = box.SessionLogs();
    EXPECT_THAT(log, HasSubstr("\nLLM:\nInstalled codex; please re-check.\n"));
    // The log gets the model's text but not the approval block, which goes to the terminal only.
    EXPECT_THAT(log, Not(HasSubstr("Action requested")));
    EXPECT_THAT(log, Not(HasSubstr(kToken)));
  }
}

// Five replies make four rounds. Round 2 asks the model twice, because the approved piped command
// lets the round go on, and the skip of the next command ends it.
TEST(RunE2E, BlockedSkippedNonStandardAndQuit) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kToken);
  box.ServeAgentReplies({
      // Round 1: refused outright; nobody is asked; a quiet round.
      ToolCalls({{"run_install_cmd", R"({"command_line":"rm -rf / --no-preserve-root","reason":"clean"})"}}),
      // Round 2: a piped installer needs an explicit y; then a skip.
      ToolCalls({{"run_install_cmd", R"({"command_line":"echo piped | cat","reason":"try"})"}}),
      ToolCalls({{"run_install_cmd", R"({"command_line":"brew install codex","reason":"again"})"}}),
      // Round 3: a fetch that would show the token is asked, and skipped.
      ToolCalls({{"check_http_get", nlohmann::json{{"url", "http://127.0.0.1:9/x?t=" + kToken}}.dump()}}),
      // Round 4: the user quits.
      ToolCalls({{"run_install_cmd", R"({"command_line":"bun add x","reason":"last"})"}}),
  });
  // Answers in order: y for the piped command's extra confirmation, s for the next install, n
  // (taken as a skip) for the fetch, and q for the last command. The refused command asks nothing
  // and consumes no line.
  auto run = box.RunWithInput({"run"}, "y\ns\nn\nq\n");
  const std::string& out = run.stdout_text;
  // Quitting still exits 1, the status for required checks still failing, rather than a status of
  // its own.
  EXPECT_EQ(run.exit_code, 1) << out;
  EXPECT_THAT(out, HasSubstr("\nRound ended: the proposed command looks destructive (`rm -rf /` variant) and was "
                             "refused; nothing ran.\n(no summarize_progress in this round)\n"));
  // The refusal ends the round with a sentence for the user; the raw tool-error text appears only
  // in the log.
  EXPECT_THAT(out, Not(HasSubstr("round aborted by tool/transport error")));
  EXPECT_THAT(out,
              HasSubstr("\xe2\x9a\xa0  Non-standard action \xe2\x80\x94 extra confirmation required  \xe2\x9a\xa0\n"
                        "  type: run_install_cmd\n  detail: echo piped | cat\n  reason: try\n\n"
                        "Type `y` + Enter to approve; anything else cancels:   decision: Approved\n"));
  EXPECT_THAT(out, HasSubstr("  detail: brew install codex\n  reason: again\n\n"
                             "[Enter]=approve  [s]=skip  [q]=quit :   decision: Skipped\n"));
  // A skip or quit is told in the user's terms; the text meant for the model
  // stays in the log only.
  EXPECT_THAT(out, HasSubstr("decision: Skipped\n\nRound ended: you skipped the proposed command, so it did not run.\n"
                             "(no summarize_progress in this round)\n"));
  EXPECT_THAT(out, HasSubstr("decision: Skipped\n\nRound ended: you skipped the proposed fetch, so it did not run.\n"));
  EXPECT_THAT(out,
              HasSubstr("decision: Quit\n\nRound ended: you chose to quit, so the proposed command did not run.\n"));
  // These are the phrasings sent to the model; the log keeps them, but stdout must not show them.
  EXPECT_THAT(out, Not(HasSubstr("user skipped")));
  EXPECT_THAT(out, Not(HasSubstr("user quit")));
  std::string log = box.SessionLogs();
  EXPECT_THAT(log, HasSubstr("(round aborted by tool/transport error: tool run_install_cmd: command blocked: "
                             "hard-blocked pattern (`rm -rf /` variant); consider another approach)\n"));
  EXPECT_THAT(log, HasSubstr("(round aborted by tool/transport error: tool run_install_cmd: user skipped; "));
  EXPECT_THAT(log, HasSubstr("\nRound ended: you chose to quit, so the proposed command did not run.\n"));
  EXPECT_THAT(out, HasSubstr("Repair stopped at the user's request.\n\nFinal diagnostics:\n"));
  // No fifth round although the limit is 8: the quit stops the loop at once.
  EXPECT_THAT(out, Not(HasSubstr("Round 5")));
  EXPECT_THAT(out, HasSubstr("\n\xe2\x9d\x8c Some required checks still failing. Please share this log.\n"));
  // The approved piped command ran through bash, while the skipped install never reached any fake
  // program.
  EXPECT_THAT(box.Calls(), Contains("bash|-lc|echo piped | cat"));
  EXPECT_THAT(box.Calls(), Not(Contains("bash|-lc|brew install codex")));
}

// The first case has two text-only rounds with no side effects, which trips the two-quiet-rounds
// stop after round 2. The second has summarize_progress with done=true, which ends the loop after
// round 1 even though a text reply follows in that round.
TEST(RunE2E, TheRoundsEndAfterTwoQuietRoundsOrWhenTheModelIsDone) {
  struct Case {
    std::vector<std::string> replies;
    std::string says;
    int rounds;
  } cases[] = {
      {{Text("looked around"), Text("still nothing")},
       "(no summarize_progress in this round)\nNo side effects for two rounds \xe2\x80\x94 stopping to avoid "
       "infinite loop.\n",
       2},
      {{ToolCalls({{"summarize_progress", R"({"done":true,"status":"needs the user"})"}}), Text("over to you")},
       "progress: done=true  status=needs the user\n\nFinal diagnostics:\n",
       1},
  };
  for (const Case& c : cases) {
    DoctorSandbox box;
    BrokenCodexMachine(box, kToken);
    box.ServeAgentReplies(c.replies);
    // Empty stdin is enough, because neither case ever reaches an approval prompt.
    auto run = box.RunWithInput({"run"}, "");
    EXPECT_EQ(run.exit_code, 1) << run.stdout_text;
    EXPECT_THAT(run.stdout_text, HasSubstr(c.says));
    EXPECT_THAT(run.stdout_text, HasSubstr("Round " + std::to_string(c.rounds) + " / 8"));
    EXPECT_THAT(run.stdout_text, Not(HasSubstr("Round " + std::to_string(c.rounds + 1) + " / 8")));
    // One gateway request per scripted reply: no reply is left unused and none is requested beyond
    // the script.
    EXPECT_EQ(box.AgentRequests().size(), c.replies.size());
  }
}

TEST(RunE2E, TheModelGetsEveryLineOfAValueMaskedAndWhole) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kToken);
  // A secret at the start of a later line, a quoted one, and lines after a
  // masked value that must arrive whole and in order.
  box.WriteHomeFile(".env",
                    "GITHUB_TOKEN=abcdef123\nregion=eu\nAWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI\n"
                    "password = \"hunter2hunter2\"\nlast line\n");
  box.ServeAgentReplies({
      ToolCalls({{"read_file", R"({"path":")" + box.home() + R"(/.env"})"}}),
      Text("read it"),
  });
  auto run = box.RunWithInput({"run"}, "");
  ASSERT_EQ(run.exit_code, 1) << run.stdout_text;
  std::vector<std::string> bodies = box.AgentRequests();
  ASSERT_GE(bodies.size(), 2u);
  // The tool message content is a JSON string that holds read_file's own JSON result, hence the
  // double parse.
  nlohmann::json result =
      nlohmann::json::parse(nlohmann::json::parse(bodies[1])["messages"][3]["content"].get<std::string>());
  // Only the values after the secret-looking keys are masked, and the quoted password keeps its
  // quotes around the mask. The unrelated line and the trailing line arrive whole and in order.
  EXPECT_EQ(result["content"],
            "GITHUB_TOKEN=<redacted>\nregion=eu\nAWS_SECRET_ACCESS_KEY=<redacted>\npassword = \"<redacted>\"\n"
            "last line\n");
  for (const std::string& body : bodies) {
    EXPECT_THAT(body, Not(HasSubstr("wJalrXUtnFEMI")));
    EXPECT_THAT(body, Not(HasSubstr("hunter2")));
  }
}

TEST(RunE2E, ApprovalBlocksAndOutcomesMaskSecretsAndSayHowTheCommandEnded) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kToken);
  // The fake curl prints to stderr its second argument, which is the real stored token, along with
  // the URL credentials, then exits 7. So its live output carries secrets that must be masked as
  // they stream.
  box.WriteTool("curl",
                "echo downloading\n"
                "printf 'curl: (7) could not connect to https://me:pw@gw.example/x\\ncurl: token %s refused\\n' "
                "\"$2\" >&2\nexit 7\n");
  const std::string command =
      "curl --token " + kToken + " -H \"Authorization: Bearer abcdefghij12\" https://me:pw@gw.example/x";
  nlohmann::json args = {{"command_line", command}, {"reason", "use token " + kToken}};
  box.ServeAgentReplies({ToolCalls({{"run_install_cmd", args.dump()}}), Text("curl failed")});
  // A single Enter approves the command.
  auto run = box.RunWithInput({"run"}, "\n");
  const std::string& out = run.stdout_text;
  EXPECT_EQ(run.exit_code, 1) << out;
  // The stored token is masked as `(redacted)`, while pattern matches such as the bearer value and
  // the URL credentials become `<redacted>`. The note line flags that the command holds the stored
  // token.
  EXPECT_THAT(out, HasSubstr("  detail: curl --token (redacted) -H \"Authorization: Bearer <redacted>\" "
                             "https://<redacted>@gw.example/x\n"
                             "  note: contains your stored token (shown masked)\n"
                             "  reason: use token (redacted)\n"));
  // What it prints is shown as it comes, masked; then how it ended.
  const std::string shown =
      "  running: curl --token (redacted) -H \"Authorization: Bearer <redacted>\" https://<redacted>@gw.example/x\n"
      "    downloading\n"
      "    curl: (7) could not connect to https://<redacted>@gw.example/x\n"
      "    curl: token (redacted) refused\n"
      "  result: failed with exit status 7\n";
  EXPECT_THAT(out, HasSubstr("decision: Approved\n" + shown));
  // The fake still received the unmasked arguments: masking applies to what is shown, not to what
  // runs.
  EXPECT_THAT(box.Calls(), Contains("curl|--token|" + kToken +
                                    "|-H|Authorization: Bearer abcdefghij12|"
                                    "https://me:pw@gw.example/x"));
  // Not a terminal: no step line, nothing rewritten.
  EXPECT_THAT(out, Not(HasSubstr("running diagnostics")));
  EXPECT_THAT(out, Not(HasSubstr("\r")));
  std::string log = box.SessionLogs();
  // The step lines kept off a non-terminal stdout still reach the log, one per phase.
  EXPECT_THAT(log, HasSubstr("step: running diagnostics\n"));
  EXPECT_THAT(log, HasSubstr("\n" + shown));
  EXPECT_THAT(log, HasSubstr("step: re-checking the environment\n"));
  EXPECT_THAT(log, HasSubstr("step: running final diagnostics\n"));
  // The last request carries the failed command's tool result, so checking it covers what the
  // model saw of the output.
  for (const std::string& text : {out, log, box.AgentRequests().back()}) {
    EXPECT_THAT(text, Not(HasSubstr(kToken)));
    EXPECT_THAT(text, Not(HasSubstr("me:pw")));
  }
}

// A round ended by a time limit names what timed out: only an approved
// command shows a result line, so neither a model call nor a probe run
// unasked may be told as "a command".
TEST(RunE2E, ARoundEndedByATimeLimitNamesWhatTimedOut) {
  {
    DoctorSandbox box;
    BrokenCodexMachine(box, kToken);
    // The gate holds the streamed reply open; it is released only after the run returns, so the
    // stalled reply can end.
    auto gate = std::make_shared<platform::testing::StallGate>();
    box.server().Handle("POST", "/llm/v1/chat/completions",
                        [gate](const platform::testing::RecordedRequest& request) -> platform::testing::FakeReply {
                          // Bodies with a max_tokens field get an empty choices list at once;
                          // every other chat request stalls.
                          if (request.body.find("\"max_tokens\"") != std::string::npos) {
                            return platform::testing::FakeResponse::Json(R"({"choices":[]})");
                          }
                          return platform::testing::FakeStream().Stall(gate);  // never answers
                        });
    // The variable sets the model-call limit to 1000 ms, which the message reports as 1s.
    auto run = box.RunWithInput({"run"}, "", {{"LUMORA_DOCTOR_TEST_MODEL_CALL_MS", "1000"}});
    gate->Release();
    EXPECT_EQ(run.exit_code, 1) << run.stdout_text;
    EXPECT_THAT(run.stdout_text,
                HasSubstr("\nRound ended: the model call did not finish within 1s and was given up.\n"));
    EXPECT_THAT(run.stdout_text, Not(HasSubstr("a command did not finish")));
  }
  {
    DoctorSandbox box;
    BrokenCodexMachine(box, kToken);
    // The fake npm sleeps only when given --help, so its other calls still answer and only the
    // model's probe hangs.
    box.WriteTool("npm", "if [ \"$1\" = --help ]; then exec /bin/sleep 300; fi\necho 'npm 10.0.0'\n");
    box.ServeAgentReplies({ToolCalls({{"check_spawn", R"({"command":"npm","args":["--help"]})"}})});
    // This probe runs without an approval prompt, and the 1000 ms repair-probe limit ends it.
    auto run = box.RunWithInput({"run"}, "", {{"LUMORA_DOCTOR_TEST_REPAIR_PROBE_MS", "1000"}});
    EXPECT_EQ(run.exit_code, 1) << run.stdout_text;
    EXPECT_THAT(run.stdout_text,
                HasSubstr("\nRound ended: the probe `npm --help` did not finish within 1s and was ended.\n"));
    EXPECT_THAT(run.stdout_text, Not(HasSubstr("a command did not finish")));
  }
}

TEST(RunE2E, TheModelsTextCannotDriveTheTerminalOrReachTheLogRaw) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kToken);
  // The status and next steps carry a title-setting sequence and a clear-screen sequence, and the
  // text reply carries a hyperlink sequence and a trailing CR.
  box.ServeAgentReplies({
      ToolCalls(
          {{"summarize_progress",
            nlohmann::json{{"done", true}, {"status", "ok\x1b]0;pwned\x07"}, {"next_steps", "\x1b[2Jclear"}}.dump()}}),
      Text("fixed \x1b]8;;http://evil.example\x07"
           "click\x1b]8;;\x07\nline two\r"),
  });
  auto run = box.RunWithInput({"run"}, "");
  const std::string& out = run.stdout_text;
  EXPECT_EQ(run.exit_code, 1) << out;
  // ESC, BEL and CR come out as visible \x escapes, while the LF stays a real line break.
  EXPECT_THAT(out, HasSubstr("LLM:\nfixed \\x1b]8;;http://evil.example\\x07click\\x1b]8;;\\x07\nline two\\r\n"
                             "progress: done=true  status=ok\\x1b]0;pwned\\x07\n"
                             "  next_steps: \\x1b[2Jclear\n"));
  // Stdout is not a terminal here, so there is no styling either, and any raw ESC could only have
  // come from the model.
  EXPECT_THAT(out, Not(HasSubstr("\x1b")));
  std::string log = box.SessionLogs();
  EXPECT_THAT(log, HasSubstr("status=ok\\x1b]0;pwned\\x07\n"));
  EXPECT_THAT(log, Not(HasSubstr("\x1b")));
  EXPECT_THAT(log, Not(HasSubstr("\x07")));
}

TEST(RunE2E, OddToolCallsProbesThatMustBeAskedAndProbesDoNotCountAsChanges) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kToken);
  box.WriteTool("sudo", "echo sudo-ran\n");
  // get_path_env gets an empty argument string rather than a JSON object, and still answers.
  box.ServeAgentReplies({
      ToolCalls({{"get_path_env", ""},
                 {"read_file", R"({"path":"/proc/version"})"},
                 {"check_spawn", R"({"command":"sudo","args":["-v"]})"}}),
      ToolCalls({{"check_spawn", R"({"command":"which","args":["-a","codex"]})"}}),
      Text("nothing to change"),
  });
  // y approves `sudo -v` and n skips `which -a codex`.
  auto run = box.RunWithInput({"run"}, "y\nn\n");
  const std::string& out = run.stdout_text;
  EXPECT_EQ(run.exit_code, 1) << out;
  EXPECT_THAT(out, HasSubstr("  type: check_spawn\n  detail: sudo -v\n"));
  EXPECT_THAT(out, HasSubstr("decision: Approved\n  running: sudo -v\n    sudo-ran\n  result: exit status 0\n"));
  EXPECT_THAT(out, HasSubstr("  type: check_spawn\n  detail: which -a codex\n"));
  EXPECT_THAT(out, HasSubstr("decision: Skipped\n\nRound ended: you skipped the proposed command"));
  EXPECT_THAT(box.Calls(), Contains("sudo|-v"));
  // An approved probe is no change: rounds 1 and 2 are both quiet.
  EXPECT_THAT(out, HasSubstr("Round 2 / 8"));
  EXPECT_THAT(out, HasSubstr("No side effects for two rounds"));
  EXPECT_THAT(out, Not(HasSubstr("Round 3 / 8")));

  std::vector<std::string> bodies = box.AgentRequests();
  ASSERT_GE(bodies.size(), 2u);
  nlohmann::json results = nlohmann::json::parse(bodies[1])["messages"];
  // Six messages: preamble, prompt, the assistant turn, then the three results in call order.
  ASSERT_EQ(results.size(), 6u);
  EXPECT_THAT(results[3]["content"].get<std::string>(), StartsWith(R"({"count":2,"entries":[)"));
  nlohmann::json version = nlohmann::json::parse(results[4]["content"].get<std::string>());
  EXPECT_THAT(version["content"].get<std::string>(), StartsWith("Linux version "));
  // The size equals the content length and truncated is false, so the small file came back whole.
  EXPECT_EQ(version["size"], version["content"].get<std::string>().size());
  EXPECT_EQ(version["truncated"], false);
  EXPECT_THAT(results[5]["content"].get<std::string>(), HasSubstr(R"("stdout_tail":"sudo-ran\n")"));
}

TEST(RunE2E, OnATerminalTheOutputIsStyledAndTheAnswerIsTyped) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kToken);
  box.ServeAgentReplies({
      ToolCalls({{"run_install_cmd", R"({"command_line":"bun install -g @openai/codex","reason":"codex fails"})"}}),
      Text("done"),
  });
  // A pseudo-terminal with TERM=xterm makes stdout a terminal, so styling is on and the typed
  // Enter is echoed after the prompt.
  platform::testing::PtySession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"run"},
                                       box.Environment({{"TERM", "xterm"}}));
  ASSERT_TRUE(doctor.ok());
  // Writing only once the prompt shows matters, because the next test shows that an Enter typed
  // earlier is discarded.
  ASSERT_TRUE(doctor.WaitForOutput("[Enter]=approve  [s]=skip  [q]=quit : ")) << doctor.Output();
  ASSERT_TRUE(doctor.Write("\n"));
  EXPECT_EQ(doctor.Wait(), 0) << doctor.Output();
  std::string out = doctor.Output();
  EXPECT_THAT(out, HasSubstr("\x1b[1;36mAction requested\x1b[0m\n  \x1b[2mtype:\x1b[0m run_install_cmd\n"));
  EXPECT_THAT(out, HasSubstr("  \x1b[2mdetail:\x1b[0m \x1b[33mbun install -g @openai/codex\x1b[0m\n"));
  EXPECT_THAT(
      out, HasSubstr("\x1b[1m\n[Enter]=approve  [s]=skip  [q]=quit : \x1b[0m\n  \x1b[2mdecision:\x1b[0m Approved\n"));
  EXPECT_THAT(out, HasSubstr("\x1b[1;32m\n\xe2\x9c\x85 Environment is healthy.\x1b[0m\n"));
  // Long steps show on one line that is erased when they end; an approved
  // command shows what it prints instead, and nothing is rewritten.
  EXPECT_THAT(out, HasSubstr("\x1b[2m\xe2\x80\xa6 running diagnostics (0s)\x1b[0m"));
  EXPECT_THAT(out, HasSubstr("decision:\x1b[0m Approved\n  \x1b[2mrunning:\x1b[0m bun install -g @openai/codex\n"
                             "    installed\n  \x1b[2mresult:\x1b[0m \x1b[32mexit status 0\x1b[0m\n"));
  // The log gets the same lines with all styling stripped.
  std::string log = box.SessionLogs();
  EXPECT_THAT(log, HasSubstr("\n\xe2\x9c\x85 Environment is healthy.\n"));
  EXPECT_THAT(log, HasSubstr("\n  running: bun install -g @openai/codex\n    installed\n  result: exit status 0\n"));
  EXPECT_THAT(log, Not(HasSubstr("\x1b")));
}

TEST(RunE2E, AnEnterTypedBeforeTheQuestionAnswersNothing) {
  DoctorSandbox box;
  BrokenCodexMachine(box, kToken);
  // The model's first answer waits until the stray keystroke is in the
  // terminal's input queue, so it is certain to precede the question.
  std::promise<void> typed;
  // The future is shared so that the copyable handler can hold it; the handler waits on it before
  // sending its first tool-call reply.
  std::shared_future<void> typed_future = typed.get_future().share();
  // The counter lets only the first request without max_tokens wait for the keystroke; later ones
  // get a text reply at once.
  auto asked = std::make_shared<std::atomic<int>>(0);
  box.server().Handle(
      "POST", "/llm/v1/chat/completions",
      [typed_future, asked](const platform::testing::RecordedRequest& request) -> platform::testing::FakeReply {
        if (request.body.find("\"max_tokens\"") != std::string::npos) {
          return platform::testing::FakeResponse::Json(R"({"choices":[]})");
        }
        // fetch_add returns the earlier value, so only the very first call sees 0 and goes on to
        // wait.
        if (asked->fetch_add(1) > 0) return platform::testing::FakeResponse::Json(Text("no more"));
        typed_future.wait_for(std::chrono::seconds(60));  // a guard against a hang, not a pause
        return platform::testing::FakeResponse::Json(ToolCalls(
            {{"run_install_cmd", R"({"command_line":"bun install -g @openai/codex","reason":"codex fails"})"}}));
      });
  platform::testing::PtySession doctor(platform::testing::BuiltProgram("lumora-doctor-e2e"), {"run"},
                                       box.Environment({{"TERM", "xterm"}}));
  ASSERT_TRUE(doctor.ok());
  // Once the round header shows, the doctor is waiting on the model's first reply, with no prompt
  // open yet.
  ASSERT_TRUE(doctor.WaitForOutput("Round 1 / 8")) << doctor.Output();
  // A line of blanks approves a whitelisted command; U+3000 is a blank whose
  // echo cannot be mistaken for the doctor's output.
  ASSERT_TRUE(doctor.Write("\xe3\x80\x80\n"));
  // Seeing the echo confirms that the terminal has the line queued before the model is allowed to
  // answer.
  ASSERT_TRUE(doctor.WaitForOutput("\xe3\x80\x80\n")) << doctor.Output();
  typed.set_value();
  ASSERT_TRUE(doctor.WaitForOutput("[Enter]=approve  [s]=skip  [q]=quit : ")) << doctor.Output();
  // Had the early blank line counted as the answer, the install would already have been approved;
  // this s must be the decision.
  ASSERT_TRUE(doctor.Write("s\n"));
  EXPECT_EQ(doctor.Wait(), 1) << doctor.Output();
  EXPECT_THAT(doctor.Output(), HasSubstr("decision:\x1b[0m Skipped\n"));
  // The install never ran, so the queued blank line was dropped rather than read as an approval.
  EXPECT_THAT(box.Calls(), Not(Contains("bash|-lc|bun install -g @openai/codex")));
}

}  // namespace
}  // namespace lumora_doctor::testing
