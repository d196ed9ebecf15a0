/*
 * Runs the agent's exchange with the model. Prompt builds the tool specs and opening messages
 * once, then loops: ask the client for a reply, return its text when it asks for no tools, and
 * otherwise answer each call with a tool message carrying the call's id. Calls past the per-reply
 * cap and calls of unknown tools get JSON error results built by the helpers here; a tool's own
 * failure ends the exchange.
 */
#include "lumora-doctor/src/llm/agent.h"

#include <nlohmann/json.hpp>

namespace lumora_doctor::llm {
namespace {

// The result of a call past the bound of one reply.
std::string NotRunResult() {
  return nlohmann::json{{"error", "not run: one reply may ask for at most " + std::to_string(kMaxToolCallsPerReply) +
                                      " tool calls; ask again for the ones still needed"}}
      .dump();
}

// The result of a call of a tool this agent does not have.
std::string UnknownToolResult(const std::string& name, const std::vector<std::unique_ptr<Tool>>& tools) {
  std::string names;
  for (const auto& tool : tools) names += (names.empty() ? "" : ", ") + tool->name();
  constexpr auto kReplace = nlohmann::json::error_handler_t::replace;  // the model's bytes may be no UTF-8
  // Dumping the name as a JSON string escapes it, so sh"ell is quoted as "sh\"ell" inside the
  // error text.
  const std::string quoted = nlohmann::json(name).dump(-1, ' ', false, kReplace);
  return nlohmann::json{{"error", "there is no tool " + quoted + "; the tools are: " + names}}.dump(-1, ' ', false,
                                                                                                    kReplace);
}

}  // namespace

Agent::Agent(ChatClient client, std::string model, std::string preamble, std::vector<std::unique_ptr<Tool>> tools,
             std::function<std::string(std::string_view)> outgoing, std::function<void(std::string_view)> unknown_tool)
    : client_(std::move(client)),
      model_(std::move(model)),
      preamble_(std::move(preamble)),
      tools_(std::move(tools)),
      outgoing_(std::move(outgoing)),
      unknown_tool_(std::move(unknown_tool)) {}

platform::Result<std::string> Agent::Prompt(const std::string& user_message, int max_turns) {
  std::vector<ToolSpec> specs;
  // Specs are built once per Prompt and sent unchanged with every request of the exchange.
  for (const auto& tool : tools_) specs.push_back(tool->Definition(user_message));
  std::vector<ChatMessage> conversation;
  conversation.push_back(ChatMessage{"system", preamble_, {}, {}});
  conversation.push_back(ChatMessage{"user", user_message, {}, {}});
  // turn counts tool-calling replies. The limit is checked only after a text reply has been ruled
  // out, so with max_turns 1 one reply of tool calls runs and the next such reply fails.
  for (int turn = 0;; ++turn) {
    auto reply = client_.Complete(model_, conversation, specs);
    if (!reply.ok()) return reply.error();
    if (reply->tool_calls.empty()) return reply->content.value_or("");
    if (turn >= max_turns) {
      return platform::Error("reached the limit of " + std::to_string(max_turns) + " tool-calling turns",
                             kTurnLimitCode);
    }
    // The calls are copied before the reply is moved into the conversation, since the moved-from
    // reply's calls can no longer be relied on.
    std::vector<ToolCall> calls = reply->tool_calls;
    conversation.push_back(std::move(*reply));
    for (size_t i = 0; i < calls.size(); ++i) {
      const ToolCall& call = calls[i];
      // Calls past the cap still get a tool message with their own id, so every call in the reply
      // is answered, in order.
      if (i >= kMaxToolCallsPerReply) {
        conversation.push_back(
            ChatMessage{"tool", outgoing_ ? outgoing_(NotRunResult()) : NotRunResult(), {}, call.id});
        continue;
      }
      Tool* tool = nullptr;
      // There is no break, so when two tools share a name the later one is used.
      for (const auto& candidate : tools_) {
        if (candidate->name() == call.name) tool = candidate.get();
      }
      std::string result_text;
      if (tool == nullptr) {
        if (unknown_tool_) unknown_tool_(call.name);
        result_text = UnknownToolResult(call.name, tools_);
      } else {
        auto result = tool->Call(call.arguments);
        // Returns at once: this call and the later calls of the reply get no tool message.
        if (!result.ok()) return platform::Wrap("tool " + call.name, result.error(), kToolFailedCode);
        result_text = std::move(*result);
      }
      // outgoing filters unknown-tool errors and tool results alike; not-run results were filtered
      // above.
      std::string text = outgoing_ ? outgoing_(result_text) : result_text;
      conversation.push_back(ChatMessage{"tool", std::move(text), {}, call.id});
    }
  }
}

}  // namespace lumora_doctor::llm
