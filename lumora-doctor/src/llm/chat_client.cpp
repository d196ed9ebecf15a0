/*
 * Turns chat messages and tool definitions into an OpenAI-style chat-completions JSON body, POSTs
 * it, and turns the reply back into one assistant ChatMessage. BuildChatRequest and MessageJson
 * build the outgoing body, and ParseChatResponse with TextOf reads the incoming one.
 * ChatClient::Create checks the key once, and Complete ties the steps together: build, send with a
 * size cap, then check the status, the cap and the parse, in that order. No state is shared
 * between calls apart from the client's fixed URL, key and HTTP client.
 */
#include "lumora-doctor/src/llm/chat_client.h"

#include <nlohmann/json.hpp>

#include "lumora-doctor/src/redaction/session_secrets.h"
#include "platform/http/headers.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::llm {
namespace {

using nlohmann::ordered_json;

// ordered_json keeps insertion order, so each message is written as role, content, tool_calls,
// tool_call_id.
ordered_json MessageJson(const ChatMessage& message) {
  ordered_json out;
  out["role"] = message.role;
  // An absent content is sent as JSON null rather than left out, as for an assistant message that
  // only carries tool calls.
  if (message.content) {
    out["content"] = *message.content;
  } else {
    out["content"] = nullptr;
  }
  if (!message.tool_calls.empty()) {
    ordered_json calls = ordered_json::array();
    for (const ToolCall& call : message.tool_calls) {
      ordered_json item;
      item["id"] = call.id;
      item["type"] = "function";
      item["function"]["name"] = call.name;
      item["function"]["arguments"] = call.arguments;
      calls.push_back(std::move(item));
    }
    out["tool_calls"] = std::move(calls);
  }
  // Only "tool" messages get tool_call_id; for every other role the field is ignored, even when
  // set.
  if (message.role == "tool") out["tool_call_id"] = message.tool_call_id;
  return out;
}

// A string is returned raw, without quotes, and any other value is serialised compactly. For
// example, arguments given as the object {"a":1} become the text {"a":1}. The replace handler
// swaps invalid UTF-8 for U+FFFD instead of throwing.
std::string TextOf(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string BuildChatRequest(const std::string& model, const std::vector<ChatMessage>& messages,
                             const std::vector<ToolSpec>& tools) {
  ordered_json body;
  body["model"] = model;
  body["messages"] = ordered_json::array();
  for (const ChatMessage& message : messages) body["messages"].push_back(MessageJson(message));
  if (!tools.empty()) {
    ordered_json list = ordered_json::array();
    for (const ToolSpec& tool : tools) {
      ordered_json item;
      item["type"] = "function";
      item["function"]["name"] = tool.name;
      item["function"]["description"] = tool.description;
      // The schemas are our own constants; a broken one is a defect, sent as {}.
      item["function"]["parameters"] = ordered_json::parse(tool.parameters_json, nullptr, false);
      if (item["function"]["parameters"].is_discarded()) item["function"]["parameters"] = ordered_json::object();
      list.push_back(std::move(item));
    }
    body["tools"] = std::move(list);
  }
  // The replace handler keeps invalid UTF-8 in message text from throwing during dump; such bytes
  // go out as U+FFFD.
  return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

platform::Result<ChatMessage> ParseChatResponse(const std::string& body) {
  auto doc = platform::json::Parse(body);
  if (!doc.ok()) return platform::Wrap("decode chat response", doc.error());
  if (!doc->is_object()) return platform::Error("decode chat response: not a JSON object");
  // A present, non-null "error" member fails the call even if "choices" is also present.
  if (auto error = doc->find("error"); error != doc->end() && !error->is_null()) {
    // The message text is used when "error" is an object with "message"; otherwise the whole error
    // value is rendered through TextOf.
    const nlohmann::json* message = error->is_object() && error->contains("message") ? &(*error)["message"] : &*error;
    return platform::Error("gateway error: " + TextOf(*message));
  }
  auto choices = doc->find("choices");
  if (choices == doc->end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object() ||
      !(*choices)[0].contains("message") || !(*choices)[0]["message"].is_object()) {
    return platform::Error("decode chat response: no choices[0].message");
  }
  const nlohmann::json& message = (*choices)[0]["message"];
  ChatMessage out;
  // The role is set to "assistant" whatever role the reply carries.
  out.role = "assistant";
  // A null or non-string content leaves content as nullopt.
  if (auto content = message.find("content"); content != message.end() && content->is_string()) {
    out.content = content->get<std::string>();
  }
  if (auto calls = message.find("tool_calls"); calls != message.end() && calls->is_array()) {
    for (const nlohmann::json& call : *calls) {
      if (!call.is_object() || !call.contains("function") || !call["function"].is_object()) {
        return platform::Error("decode chat response: malformed tool call");
      }
      const nlohmann::json& function = call["function"];
      ToolCall parsed;
      // A missing or non-string id is kept as an empty string rather than rejected, but a missing
      // name fails the whole reply.
      if (call.contains("id") && call["id"].is_string()) parsed.id = call["id"].get<std::string>();
      if (!function.contains("name") || !function["name"].is_string()) {
        return platform::Error("decode chat response: tool call without a name");
      }
      parsed.name = function["name"].get<std::string>();
      // A tool call without arguments gets "{}", so callers always receive JSON text to parse.
      parsed.arguments = function.contains("arguments") ? TextOf(function["arguments"]) : "{}";
      out.tool_calls.push_back(std::move(parsed));
    }
  }
  return out;
}

platform::Result<ChatClient> ChatClient::Create(std::string base_url, std::string api_key,
                                                std::chrono::milliseconds timeout) {
  // The error message leaves out the key itself, so a bad key never reaches logs through this
  // path.
  platform::Status valid = platform::http::ValidateHeader("Authorization", "Bearer " + api_key);
  if (!valid.ok()) return platform::Error("api key is not a valid header value");
  platform::http::ClientOptions options;
  options.timeout = timeout;
  return ChatClient(std::move(base_url), std::move(api_key), platform::http::Client(options));
}

platform::Result<ChatMessage> ChatClient::Complete(const std::string& model, const std::vector<ChatMessage>& messages,
                                                   const std::vector<ToolSpec>& tools) const {
  platform::http::Request request;
  request.method = "POST";
  request.url = base_url_ + "/chat/completions";
  request.headers.Set("Authorization", "Bearer " + api_key_);
  request.headers.Set("Content-Type", "application/json");
  request.body = BuildChatRequest(model, messages, tools);
  // The Background context gives no cancellation, so only the client timeout set in Create bounds
  // the call.
  auto response = http_.Do(platform::cancel::Background(), request, kMaxAnswerBytes);
  if (!response.ok()) return response.error();
  // Status is checked before truncation, so an oversized error page still reports its status and a
  // masked 200-character excerpt.
  if (response->status < 200 || response->status > 299) {
    // A gateway may quote the key it refused: masked before the cut, which
    // could otherwise leave most of it where no later mask finds it.
    platform::text::KnownSecrets key = redaction::MakeSessionSecrets();
    key.Add(api_key_);
    std::string body = key.Mask(platform::text::ToValidUtf8(response->body));
    return platform::Error("gateway answered " + std::to_string(response->status) + " " + response->reason + ": " +
                           std::string(platform::text::TruncateRunes(body, 200)));
  }
  if (response->truncated) {
    // With kMaxAnswerBytes = 4 << 20, shifting by 20 gives 4, so the message reads "larger than 4
    // MiB".
    return platform::Error("gateway answer is larger than " + std::to_string(kMaxAnswerBytes >> 20) + " MiB");
  }
  return ParseChatResponse(response->body);
}

}  // namespace lumora_doctor::llm
