#include "lumora-doctor/src/repair/self_heal_loop.h"

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumora-doctor/src/checks/settings.h"
#include "lumora-doctor/src/host/auth.h"
#include "lumora-doctor/src/llm/agent.h"
#include "lumora-doctor/src/repair/loop_state.h"
#include "lumora-doctor/src/repair/system_prompt.h"
#include "lumora-doctor/src/repair/tools/approved_command.h"
#include "lumora-doctor/src/repair/tools/tool_line.h"
#include "platform/text/visible_text.h"

namespace lumora_doctor::repair {
namespace {

using console::kBold;
using console::kCyan;
using console::kDim;
using console::kGreen;
using console::kRed;
using console::kYellow;

// The reply text for the model's side of a round: its final text, or why the
// prompt ended early.
std::string ModelReplyText(const platform::Result<std::string>& reply) {
  if (reply.ok()) return *reply;
  return "(round aborted by tool/transport error: " + reply.error().text() + "; consider another approach)";
}

// The message of the layer of `error` that carries `code` (the error's own
// when none does).
const std::string& LayerMessage(const platform::Error& error, std::string_view code) {
  for (const platform::Error* layer = &error; layer != nullptr; layer = layer->cause()) {
    if (layer->code() == code) return layer->message();
  }
  return error.message();
}

// Why a round's exchange with the model ended early, in the person's words.
// Only an approved command shows a result line of its own; every other time
// limit is named here.
std::string EndedEarlyText(const platform::Error& error, std::chrono::milliseconds model_timeout,
                           std::chrono::milliseconds probe_limit) {
  // A skipped fetch is no command: the tool's name tells which was proposed.
  const std::string proposed = error.message() == "tool check_http_get" ? "fetch" : "command";
  if (error.Is(tools::kUserQuitCode)) return "you chose to quit, so the proposed " + proposed + " did not run.";
  if (error.Is(tools::kUserSkippedCode)) return "you skipped the proposed " + proposed + ", so it did not run.";
  if (error.Is(tools::kProbeTimedOutCode)) {
    std::string probe = LayerMessage(error, tools::kProbeTimedOutCode).substr(6);  // after "probe "
    return "the probe `" + platform::text::MakeVisible(probe) + "` did not finish within " +
           checks::LimitText(probe_limit) + " and was ended.";
  }
  if (error.Is(tools::kTimedOutCode) && error.Is(llm::kToolFailedCode)) {
    return "a command did not finish in time and was ended (see its result above).";
  }
  if (error.Is(platform::kTimeout) || error.Is(platform::kDeadlineExceeded)) {
    return "the model call did not finish within " + checks::LimitText(model_timeout) + " and was given up.";
  }
  const platform::Error& root = error.Root();
  if (error.Is(tools::kCommandBlockedCode)) {
    // The pattern's label stands in the parentheses that end the refusal.
    const std::string& refusal = root.message();
    const size_t open = refusal.find('(');
    std::string label = open == std::string::npos ? refusal : refusal.substr(open + 1);
    if (!label.empty() && label.back() == ')') label.pop_back();
    return "the proposed command looks destructive (" + label + ") and was refused; nothing ran.";
  }
  // Outside text (a gateway's error body) is shown, never obeyed.
  if (error.Is(llm::kToolFailedCode)) {
    return "the model's " + error.message().substr(5) + " call failed (" + platform::text::MakeVisible(root.text()) +
           ").";
  }
  if (error.Is(llm::kTurnLimitCode)) return "the model used up its tool calls for the round.";
  return "the model gateway could not be used (" + platform::text::MakeVisible(error.text()) + ").";
}

// The paths the person declined to share so far, as a JSON array masked
// value by value before it is encoded; empty when there are none.
std::string DeclinedJson(const LoopState& state, const tools::SecretMasks& masks) {
  std::vector<std::string> declined = state.declined_reads();
  if (declined.empty()) return {};
  return masks.ForModelJson(nlohmann::json(declined).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                            -1);
}

// Runs one round's prompt and prints its outcome: the model's reply, or, when
// the exchange ended early, what happened in the person's terms (the log
// keeps the model-side text too).
void RunRound(const LoopOptions& options, const llm::ChatClient& client, const std::shared_ptr<LoopState>& state,
              const std::string& report_json, const tools::SecretMasks& masks) {
  console::Console& out = *options.console;
  const console::Styler& style = out.style();
  auto outgoing = [&masks](std::string_view text) { return masks.ForModelJson(text, -1); };
  tools::ToolLine line(out);
  tools::ToolContext context{state, options.in, options.approval_out,    style,        options.tool_limits,
                             &out,  &masks,     options.before_question, options.stop, &line};
  auto unknown_tool = [&line, &masks](std::string_view name) { line.NoSuchTool(tools::NamedInStep(&masks, name)); };
  llm::Agent agent(client, kRepairModel, std::string(kSystemPrompt), tools::MakeRepairTools(context), outgoing,
                   unknown_tool);
  auto reply = agent.Prompt(BuildRoundPrompt(masks.ForModelJson(report_json, 2), DeclinedJson(*state, masks)),
                            kMaxTurnsPerRound);
  if (!reply.ok()) {
    out.Log(ModelReplyText(reply));
    out.PrintAndLog("\n" + style.Paint("Round ended:", {kBold, kCyan}) + " " +
                    EndedEarlyText(reply.error(), options.model_timeout, options.tool_limits.spawn));
    return;
  }
  // The model's words may carry terminal escapes: shown, never obeyed.
  out.PrintAndLog("\n" + style.Paint("LLM:", {kBold, kCyan}) + "\n" +
                  platform::text::MakeVisibleKeepingLines(ModelReplyText(reply)));
}

report::Report DiagnoseAsStep(const LoopOptions& options, std::string_view name) {
  console::Console::Step step = options.console->BeginStep(name);
  return options.diagnose();
}

// Prints the round's progress; true when the model declared itself done.
bool ShowProgress(console::Console& out, const std::optional<ProgressReport>& progress) {
  const console::Styler& style = out.style();
  if (!progress) {
    out.PrintAndLog(style.Paint("(no summarize_progress in this round)", {kYellow}));
    return false;
  }
  out.PrintAndLog(style.Paint("progress:", {kBold, kCyan}) + " done=" + (progress->done ? "true" : "false") +
                  "  status=" + platform::text::MakeVisibleKeepingLines(progress->status));
  if (progress->next_steps) {
    out.PrintAndLog(style.Paint("  next_steps:", {kDim}) + " " +
                    platform::text::MakeVisibleKeepingLines(*progress->next_steps));
  }
  return progress->done;
}

int Verdict(console::Console& out, const report::Report& report) {
  const console::Styler& style = out.style();
  if (!report::AllRequiredPass(report.results)) {
    out.PrintAndLog(
        style.Paint("\n\xe2\x9d\x8c Some required checks still failing. Please share this log.", {kBold, kRed}));
    return 1;
  }
  for (const report::CheckResult& r : report.results) {
    if (r.status == report::CheckStatus::kFail && r.category != report::CheckCategory::kInfo) {
      out.PrintAndLog(style.Paint(
          "\n\xe2\x9a\xa0\xef\xb8\x8f  Required checks pass, but some optional checks still failing.", {kYellow}));
      return 0;
    }
  }
  out.PrintAndLog(style.Paint("\n\xe2\x9c\x85 Environment is healthy.", {kBold, kGreen}));
  return 0;
}

}  // namespace

platform::Result<int> RunSelfHealLoop(const LoopOptions& options) {
  console::Console& out = *options.console;
  const console::Styler& style = out.style();
  out.PrintAndLog(style.Paint("Self-healing loop engaged.", {kBold}));
  report::Report report = DiagnoseAsStep(options, "running diagnostics");
  report::PrintReport(report, out);
  if (report::AllRequiredPass(report.results)) {
    out.PrintAndLog(style.Paint("\nRequired checks pass. No automated repair is needed.", {kBold, kGreen}));
    return 0;
  }

  auto auth = host::LoadStoredAuth();
  platform::Result<llm::ChatClient> client = platform::Error("no sign-in data");
  if (auth.ok()) {
    out.AddSecret(auth->auth.token);
    client =
        llm::ChatClient::Create(host::GatewayBase(auth->base_url) + "/v1", auth->auth.token, options.model_timeout);
  }
  if (!client.ok()) {
    const platform::Error& why = auth.ok() ? client.error() : auth.error();
    out.PrintAndLog("\n" + style.Paint("error:", {kBold, kRed}) +
                    " Cannot start agent loop: " + platform::text::MakeVisible(why.text()) +
                    "\nPlease sign in via Lumora desktop to populate ~/.lumora/auth.json.");
    return 2;
  }
  tools::SecretMasks masks;
  masks.AddKnownSecret(auth->auth.token);

  auto state = std::make_shared<LoopState>();
  unsigned quiet_rounds = 0;
  for (int round = 1; round <= kMaxRounds; ++round) {
    out.PrintAndLog("\n" + style.Paint("\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80 Round " +
                                           std::to_string(round) + " / " + std::to_string(kMaxRounds) +
                                           " \xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80",
                                       {kBold, kCyan}));
    state->ResetRound();
    auto json = report::RenderReportJson(report);
    if (!json.ok()) {
      out.PrintAndLog(style.Paint("error:", {kBold, kRed}) + " agent round failed: " + json.error().text());
      return json.error();
    }
    RunRound(options, *client, state, *json, masks);

    uint32_t side_effects = state->side_effects();
    if (ShowProgress(out, state->progress())) break;
    if (state->quit_requested()) {
      // The user asked to stop: no more rounds, straight to the verdict.
      out.PrintAndLog(style.Paint("Repair stopped at the user's request.", {kYellow}));
      break;
    }
    if (side_effects > 0) {
      quiet_rounds = 0;
    } else if (++quiet_rounds >= 2) {
      out.PrintAndLog(
          style.Paint("No side effects for two rounds \xe2\x80\x94 stopping to avoid infinite loop.", {kYellow}));
      break;
    }
    report = DiagnoseAsStep(options, "re-checking the environment");
    if (report::AllRequiredPass(report.results)) {
      out.PrintAndLog(style.Paint("\nAll checks now pass.", {kBold, kGreen}));
      break;
    }
  }

  out.PrintAndLog(style.Paint("\nFinal diagnostics:", {kBold}));
  report = DiagnoseAsStep(options, "running final diagnostics");
  report::PrintReport(report, out);
  return Verdict(out, report);
}

}  // namespace lumora_doctor::repair
