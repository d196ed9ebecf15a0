#include "kelvar/model/response/reader.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/event/builtin.h"
#include "kelvar/model/openai_api/json_fields.h"
#include "kelvar/model/openai_api/usage_cost.h"
#include "kelvar/model/response/params.h"

namespace kelvar::model::response {
namespace {

using openai_api::Int;
using openai_api::Member;
using openai_api::String;

std::string FirstNonEmpty(std::initializer_list<std::string> candidates) {
  for (const std::string& c : candidates) {
    if (!c.empty()) return c;
  }
  return {};
}

}  // namespace

void EventReader::Accept(const nlohmann::json& value) {
  const std::string type = String(value, "type");
  if (type == "response.output_text.delta" || type == "response.refusal.delta") {
    std::string delta = String(value, "delta");
    if (delta.empty()) return;
    Queue(std::make_shared<event::TextEvent>(std::move(delta)));
    has_text_ = true;
  } else if (type == "response.output_item.added") {
    const nlohmann::json& item = Member(value, "item");
    std::string name = String(item, "name");
    if (String(item, "type") == "function_call" && !name.empty()) {
      tool_names_[Int(value, "output_index")] = std::move(name);
    }
  } else if (type == "response.function_call_arguments.done") {
    AcceptArgumentsDone(value);
  } else if (type == "response.output_item.done") {
    AcceptItemDone(value);
  } else if (type == "response.completed") {
    AppendFinalEvents(Member(value, "response"));
  } else if (type == "response.incomplete") {
    const nlohmann::json& response = Member(value, "response");
    std::string reason = String(Member(response, "incomplete_details"), "reason");
    Queue(std::make_shared<event::LLMRequestEndEvent>(reason.empty() ? "incomplete" : std::move(reason)));
    AppendUsage(response);
  } else if (type == "response.failed") {
    std::string message = String(Member(Member(value, "response"), "error"), "message");
    Fail(platform::Error(message.empty() ? "openai responses api failed" : std::move(message)));
  } else if (type == "error") {
    std::string message = String(value, "message");
    Fail(platform::Error(message.empty() ? "openai responses api stream error" : std::move(message)));
  }
}

void EventReader::AcceptArgumentsDone(const nlohmann::json& value) {
  const int64_t index = Int(value, "output_index");
  auto name = tool_names_.find(index);
  if (name == tool_names_.end()) return;
  QueueToolCall(index, FirstNonEmpty({String(value, "item_id"), name->second}), name->second,
                String(value, "arguments"));
}

void EventReader::AcceptItemDone(const nlohmann::json& value) {
  const nlohmann::json& item = Member(value, "item");
  if (String(item, "type") != "function_call") return;
  const int64_t index = Int(value, "output_index");
  std::string name = String(item, "name");
  if (name.empty()) {
    auto known = tool_names_.find(index);
    if (known != tool_names_.end()) name = known->second;
  }
  std::string id = FirstNonEmpty({String(item, "call_id"), String(item, "id"), name});
  QueueToolCall(index, std::move(id), std::move(name), String(item, "arguments"));
}

void EventReader::QueueToolCall(int64_t output_index, std::string id, std::string name, std::string arguments) {
  if (name.empty() || reported_calls_.contains(output_index)) return;
  Queue(std::make_shared<event::ToolCallEvent>(std::move(id), std::move(name), std::move(arguments)));
  reported_calls_.insert(output_index);
}

void EventReader::AppendFinalEvents(const nlohmann::json& response) {
  const nlohmann::json& output = Member(response, "output");
  const bool has_output = output.is_array();
  if (!has_text_ && has_output) {
    std::string text;
    for (const nlohmann::json& item : output) {
      const nlohmann::json& content = Member(item, "content");
      if (!content.is_array()) continue;
      for (const nlohmann::json& part : content) {
        if (String(part, "type") == "output_text") text += String(part, "text");
      }
    }
    if (!text.empty()) {
      Queue(std::make_shared<event::TextEvent>(std::move(text)));
      has_text_ = true;
    }
  }
  std::string reason = "stop";
  if (has_output) {
    for (const nlohmann::json& item : output) {
      if (String(item, "type") == "function_call") reason = "tool_calls";
    }
  }
  if (std::string status = String(response, "status"); !status.empty() && status != "completed") {
    reason = std::move(status);
  }
  Queue(std::make_shared<event::LLMRequestEndEvent>(std::move(reason)));
  AppendUsage(response);
}

void EventReader::AppendUsage(const nlohmann::json& response) {
  const nlohmann::json& usage = Member(response, "usage");
  const int64_t input = Int(usage, "input_tokens");
  const int64_t output = Int(usage, "output_tokens");
  const int64_t total = Int(usage, "total_tokens");
  const double cost = openai_api::ExtractUsageCost(&usage).value_or(0);
  if (input == 0 && output == 0 && total == 0 && cost == 0) return;
  Queue(std::make_shared<event::LLMUsageEvent>(model(), input, output, total, cost));
}

platform::Result<std::unique_ptr<model::EventReader>> MakeStreaming(
    const platform::cancel::Context& ctx, std::shared_ptr<const openai_api::Client> client,
    const std::vector<core::Message>& messages, const openai_api::CallParams& params) {
  if (client == nullptr) return platform::Error("openai client is nil");
  auto body = BuildParams(ctx, messages, params, client->http());
  if (!body.ok()) return body.error();
  auto stream = openai_api::PostSseJsonStream(ctx, client, kPath, std::move(*body), params.headers);
  return std::unique_ptr<model::EventReader>(std::make_unique<EventReader>(std::move(stream), params.model));
}

}  // namespace kelvar::model::response
