// -----------------------------------------------------------------------------
// File: chat_client.h
// -----------------------------------------------------------------------------
//
// A client of an OpenAI-compatible chat-completions API, just enough for the
// repair agent: one whole (not streamed) completion per call, with tool
// definitions and tool-call answers. The API key goes as "Authorization:
// Bearer KEY" on every request; no temperature, token limit or other
// parameter is sent. An answer is read up to kMaxAnswerBytes and no
// further: a longer (or endless) one fails the call instead of filling the
// memory.
//
// Example:
//
//   auto client = ChatClient::Create("https://gw/llm/v1", token, std::chrono::minutes(5));
//   if (!client.ok()) return client.error();   // a key that is no header value
//   auto reply = client->Complete("gpt-5.5-ops", messages, tools);
//   if (reply.ok() && reply->tool_calls.empty()) Show(reply->content);
//
// Thread safety: a ChatClient is an immutable handle; copies share the HTTP
// client and may be used from several threads.

#ifndef LUMORA_DOCTOR_SRC_LLM_CHAT_CLIENT_H_
#define LUMORA_DOCTOR_SRC_LLM_CHAT_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/client.h"
#include "platform/result.h"

namespace lumora_doctor::llm {

// The largest answer body read: a real reply (text and tool calls) is a few
// kilobytes, so 4 MiB is far above any of them.
inline constexpr size_t kMaxAnswerBytes = size_t{4} << 20;

// What the model is told about one tool. `parameters_json` is a JSON Schema
// object as text.
struct ToolSpec {
  std::string name;
  std::string description;
  std::string parameters_json;
};

struct ToolCall {
  std::string id;
  std::string name;
  std::string arguments;  // JSON text as the model sent it
};

// One conversation message: "system", "user", "assistant" (text and/or tool
// calls) or "tool" (the answer to the call `tool_call_id`).
struct ChatMessage {
  std::string role;
  std::optional<std::string> content;
  std::vector<ToolCall> tool_calls;
  std::string tool_call_id;
};

// The request body: {"model", "messages", "tools"} ("tools" left out when
// there are none; each as {"type":"function","function":{...}}).
std::string BuildChatRequest(const std::string& model, const std::vector<ChatMessage>& messages,
                             const std::vector<ToolSpec>& tools);

// The assistant message of a 2xx answer's body (choices[0].message). Errors:
// "decode chat response: ..." for a body that is no such answer, and
// "gateway error: MESSAGE" for a body carrying an "error" member.
platform::Result<ChatMessage> ParseChatResponse(const std::string& body);

class ChatClient {
 public:
  // `base_url` is the API base (".../v1"), without a trailing "/". Fails when
  // `api_key` cannot be sent as a header value.
  static platform::Result<ChatClient> Create(std::string base_url, std::string api_key,
                                             std::chrono::milliseconds timeout);

  // POSTs one completion to base_url + "/chat/completions". Errors: the
  // transport's, "gateway answered STATUS REASON: BODY" (the body's first 200
  // characters) for a non-2xx answer, "gateway answer is larger than 4 MiB"
  // (read no further), and those of ParseChatResponse.
  platform::Result<ChatMessage> Complete(const std::string& model, const std::vector<ChatMessage>& messages,
                                         const std::vector<ToolSpec>& tools) const;

 private:
  ChatClient(std::string base_url, std::string api_key, platform::http::Client http)
      : base_url_(std::move(base_url)), api_key_(std::move(api_key)), http_(std::move(http)) {}

  std::string base_url_;
  std::string api_key_;
  platform::http::Client http_;
};

}  // namespace lumora_doctor::llm

#endif  // LUMORA_DOCTOR_SRC_LLM_CHAT_CLIENT_H_
