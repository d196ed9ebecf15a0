/*
 * Turns a conversation into a text prompt asking for a summary, sends that prompt to a model, and
 * wraps the answer in a marked system message; it can also find such a message again. RenderPart
 * turns each part into one line, RenderMessage adds a role header per message, and
 * BuildSummaryPrompt puts the fixed instruction in front. SummarizeMessages sends the prompt as a
 * single user message. MakeSummaryMessage writes kSummaryPrefix and the kSummaryMetadataKey mark;
 * CollectContextSummaryText needs the mark and strips the prefix.
 */
#include "kelvar/middleware/context_manager/summary.h"

#include <memory>
#include <vector>

#include "kelvar/event/builtin.h"
#include "kelvar/event/envelope.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::context_manager {

namespace {

using platform::text::Trimmed;
using platform::text::TrimSpace;

// summary_test.cpp holds a copy of this text and compares the whole prompt, so an edit here must
// be made there too.
constexpr std::string_view kSummaryInstruction =
    "Summarize the conversation below. You MUST preserve:\n"
    "- Active tasks and their current status (in-progress, blocked, pending)\n"
    "- Batch operation progress (e.g. \"5/17 items completed\")\n"
    "- The last thing the user requested and what was being done about it\n"
    "- Decisions made and their rationale\n"
    "- TODOs, open questions, and constraints\n"
    "- Any commitments or follow-ups promised\n"
    "\n"
    "PRIORITIZE recent context over older history. The agent needs to know what it was doing, not just what was "
    "discussed.\n";

// A null part gives "(empty part)". The event kinds are tried in the order shown, and the first
// one that matches decides the line.
std::string RenderPart(const event::EventPtr& part) {
  if (part == nullptr) return "(empty part)";
  if (auto* call = dynamic_cast<const event::ToolCallEvent*>(part.get())) {
    std::string args = Trimmed(call->args_json);
    // Arguments that are blank after trimming are left out, as with "tool_call name=noop".
    if (args.empty()) return "tool_call name=" + call->tool_name;
    return "tool_call name=" + call->tool_name + " args=" + args;
  }
  if (auto* result = dynamic_cast<const event::ToolResultEvent*>(part.get())) {
    std::string error = Trimmed(result->error);
    // A non-blank error replaces the result text, so the result is not shown when the call failed.
    if (!error.empty()) return "tool_result name=" + result->tool_name + " error=" + error;
    return "tool_result name=" + result->tool_name + " result=" + Trimmed(result->result);
  }
  if (auto* media = dynamic_cast<const event::MediaEvent*>(part.get())) {
    return "media kind=" + Trimmed(media->kind) + " url=" + Trimmed(media->url);
  }
  if (auto* delta = dynamic_cast<const event::TextDeltaEvent*>(part.get())) return Trimmed(delta->delta);
  if (auto* text = dynamic_cast<const event::TextEvent*>(part.get())) return Trimmed(text->text);
  // Any other event is shown as its encoded envelope, for example {"type":"llm_request_end",...}.
  auto envelope = event::EncodeEvent(part);
  // Writing a present event does not fail; its type string is the fallback.
  return envelope.ok() ? *envelope : std::string(part->Name());
}

void RenderMessage(const core::Message& message, std::string& out) {
  // A role such as " assistant " becomes "ASSISTANT"; a role that is blank after trimming is
  // written as "UNKNOWN".
  std::string role = platform::text::AsciiUpper(TrimSpace(message.role));
  out += role.empty() ? "UNKNOWN" : role;
  out += ":\n";
  // Each message block ends with a blank line. BuildSummaryPrompt trims the blank line left after
  // the last block.
  if (message.parts.empty()) {
    out += "(empty)\n\n";
    return;
  }
  for (const event::EventPtr& part : message.parts) {
    out += "- ";
    out += RenderPart(part);
    out += '\n';
  }
  out += '\n';
}

// Only the JSON boolean true marks a summary message; the string "true" does not.
bool IsSummaryMessage(const core::Message& message) {
  if (!message.metadata.is_object()) return false;
  auto it = message.metadata.find(kSummaryMetadataKey);
  return it != message.metadata.end() && it->is_boolean() && it->get<bool>();
}

// Returns the first text part and skips parts of other kinds before it, such as media.
const event::TextEvent* FirstText(const core::Message& message) {
  for (const event::EventPtr& part : message.parts) {
    if (auto* text = dynamic_cast<const event::TextEvent*>(part.get())) return text;
  }
  return nullptr;
}

}  // namespace

core::Message MakeSummaryMessage(std::string_view summary) {
  core::Message message;
  message.role = std::string(core::kRoleSystem);
  // The summary is trimmed before the prefix is added, so "  x  " becomes "Conversation
  // summary:\nx".
  message.parts.push_back(std::make_shared<event::TextEvent>(std::string(kSummaryPrefix) + Trimmed(summary)));
  message.metadata = nlohmann::json::object({{std::string(kSummaryMetadataKey), true}});
  return message;
}

std::string BuildSummaryPrompt(std::span<const core::Message> messages) {
  std::string prompt(kSummaryInstruction);
  prompt += "\n\nConversation:\n";
  for (const core::Message& message : messages) RenderMessage(message, prompt);
  // With no messages this gives the instruction plus "\n\nConversation:", because the trailing
  // newline is trimmed.
  return Trimmed(prompt);
}

// The first marked message with a non-blank first text part wins, and later ones are ignored. The
// prefix is stripped only when it is present.
std::string CollectContextSummaryText(std::span<const core::Message> messages) {
  for (const core::Message& message : messages) {
    if (!IsSummaryMessage(message)) continue;
    const event::TextEvent* text = FirstText(message);
    if (text == nullptr) continue;
    std::string_view body = TrimSpace(text->text);
    if (body.empty()) continue;
    if (body.starts_with(kSummaryPrefix)) body.remove_prefix(kSummaryPrefix.size());
    return Trimmed(body);
  }
  return "";
}

platform::Result<std::string> SummarizeMessages(const platform::cancel::Context& ctx, const model::Model* llm,
                                                const model::Options& call_options,
                                                std::span<const core::Message> messages) {
  if (llm == nullptr) return platform::Error("llm summarizer unavailable");
  std::vector<model::Option> options;
  // Only the model name, temperature and user are passed on; the system prompt, request id and
  // tools are not. A model name or user that is blank after trimming is left out.
  if (!TrimSpace(call_options.model).empty()) options.push_back(model::WithModel(call_options.model));
  // This checks that a temperature is present, not its value, so a temperature of 0 is still sent.
  if (call_options.temperature) options.push_back(model::WithTemperature(*call_options.temperature));
  if (!TrimSpace(call_options.user).empty()) options.push_back(model::WithUser(call_options.user));

  core::Message request;
  request.role = std::string(core::kRoleUser);
  request.parts.push_back(std::make_shared<event::TextEvent>(BuildSummaryPrompt(messages)));

  auto response = llm->Chat(ctx, {request}, options);
  // The model's error is returned unchanged.
  if (!response.ok()) return response.error();
  std::string answer = Trimmed(response->Text());
  // Empty text is an error only when the answer holds tool calls; empty text with no calls is a
  // successful empty summary.
  if (answer.empty() && !response->message.ToolCalls().empty()) {
    return platform::Error("llm summarizer returned tool calls instead of text");
  }
  return answer;
}

}  // namespace kelvar::middleware::context_manager
