// -----------------------------------------------------------------------------
// File: agent.h
// -----------------------------------------------------------------------------
//
// A tool-calling agent over ChatClient: a model, a system preamble and tools.
// Prompt runs one multi-turn exchange: it sends the conversation, runs every
// tool call the model asks for (in the order asked), sends the results back
// as tool messages and repeats until the model answers with text alone,
// which it returns. The first failing tool call ends the exchange with that
// failure; calls after it in the same reply are not run. A call of a tool
// the agent does not have (a plausible slip: "shell") is the model's own
// mistake, not a failure: it is answered with an error result naming the
// tools there are, and the reply's other calls run. The agent's owner is
// told of each such call as it is answered (to log it as a step).
//
// One reply runs at most kMaxToolCallsPerReply calls: each call past them is
// answered, without running, with an error result that says so, so that a
// reply of a thousand slow calls cannot hold the person for an hour.
//
// Example:
//
//   std::vector<std::unique_ptr<Tool>> tools;
//   tools.push_back(std::make_unique<ReadFileTool>());
//   Agent agent(client, "gpt-5.5-ops", kSystemPrompt, std::move(tools));
//   auto reply = agent.Prompt(round_prompt, 20);
//
// An Agent is used from one thread; tools run on that thread.

#ifndef LUMORA_DOCTOR_SRC_LLM_AGENT_H_
#define LUMORA_DOCTOR_SRC_LLM_AGENT_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumora-doctor/src/llm/chat_client.h"
#include "platform/result.h"

namespace lumora_doctor::llm {

// Codes of the failures that end an exchange on the agent's side (kept
// through wrapping: platform::Error::Is); a tool's own failure keeps its
// codes too.
inline constexpr const char* kToolFailedCode = "tool_failed";
inline constexpr const char* kTurnLimitCode = "turn_limit";

// How many tool calls of one reply run; enough for a round's usual checks.
inline constexpr size_t kMaxToolCallsPerReply = 16;

class Tool {
 public:
  virtual ~Tool() = default;
  virtual std::string name() const = 0;
  // The same spec whatever `prompt` is.
  virtual ToolSpec Definition(std::string_view prompt) const = 0;
  // The result text for the model's argument text, or the failure that ends
  // the exchange.
  virtual platform::Result<std::string> Call(std::string_view arguments) = 0;
};

class Agent {
 public:
  // `outgoing` is applied to every text this agent sends on the model's
  // behalf (tool results); identity when empty. `unknown_tool`, when set,
  // gets the name of each call of a tool the agent does not have (the
  // model's text, as it wrote it) in the order the calls are answered.
  Agent(ChatClient client, std::string model, std::string preamble, std::vector<std::unique_ptr<Tool>> tools,
        std::function<std::string(std::string_view)> outgoing = {},
        std::function<void(std::string_view)> unknown_tool = {});

  // Errors: the client's; "tool NAME: CAUSE" for a failed tool call (code
  // kToolFailedCode on the "tool NAME" layer); "reached the limit of N
  // tool-calling turns" (code kTurnLimitCode) when the model asks for tools
  // in more than `max_turns` replies.
  platform::Result<std::string> Prompt(const std::string& user_message, int max_turns);

 private:
  ChatClient client_;
  std::string model_;
  std::string preamble_;
  std::vector<std::unique_ptr<Tool>> tools_;
  std::function<std::string(std::string_view)> outgoing_;
  std::function<void(std::string_view)> unknown_tool_;
};

}  // namespace lumora_doctor::llm

#endif  // LUMORA_DOCTOR_SRC_LLM_AGENT_H_
