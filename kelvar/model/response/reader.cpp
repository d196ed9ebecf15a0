/*
 * Turns the Responses API's streamed JSON documents into model events. AcceptQuick handles plain
 * text deltas straight from the raw members; other documents reach Accept as a JSON tree, which
 * dispatches on "type". Accept collects the document's events in batch_, while the FieldReaders
 * record a member-type fault in fault_, and only a document without a fault has its batch queued.
 * Across documents, tool_names_ ties an output index to its announced call name, reported_calls_
 * keeps each call to one report, and has_text_ decides whether a completed response's text is sent
 * again.
 */
#include "kelvar/model/response/reader.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/event/builtin.h"
#include "kelvar/model/openai_api/field_reader.h"
#include "kelvar/model/openai_api/usage_cost.h"
#include "kelvar/model/response/params.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::model::response {
namespace {

using openai_api::FieldReader;

// Type names used in the fault texts, e.g. "cannot unmarshal array into ResponseStreamEvent".
constexpr std::string_view kEvent = "ResponseStreamEvent";
constexpr std::string_view kItem = "ResponseOutputItem";
constexpr std::string_view kResponse = "Response";

// The member `name` as the tree's reader finds it.
const platform::json::RawMember* Member(const std::vector<platform::json::RawMember>& members, std::string_view name) {
  // Using the tree reader's match rule keeps both paths finding the same member, e.g. "Type" for
  // "type", as the tests show.
  return platform::json::FindMember(members, name, platform::json::Match::kRecord);
}

}  // namespace

EventReader::EventReader(std::unique_ptr<openai_api::SseJsonStream> stream, std::string model)
    : StreamEventReader(std::move(stream), std::move(model)) {
  ReadQuickly();
}

bool EventReader::AcceptQuick(const std::vector<platform::json::RawMember>& members) {
  // Only the plain form of the two delta types; a type written otherwise
  // (with an escape) and a delta that is not a string go the tree's way,
  // which reads them by the same rules.
  const platform::json::RawMember* type = Member(members, "type");
  if (type == nullptr ||
      (type->raw != R"("response.output_text.delta")" && type->raw != R"("response.refusal.delta")")) {
    return false;
  }
  const platform::json::RawMember* delta = Member(members, "delta");
  if (delta == nullptr) return false;
  // RawString yields nothing for a non-string such as null or 5, so those go to the tree, which
  // skips a null and fails on a number.
  std::optional<std::string> text = openai_api::RawString(delta->raw);
  if (!text) return false;
  // An empty delta still counts as handled (true) but queues nothing.
  if (!text->empty()) {
    Queue(std::make_shared<event::TextEvent>(std::move(*text)));
    has_text_ = true;
  }
  return true;
}

void EventReader::Accept(const nlohmann::json& value) {
  if (!value.is_object()) {
    return Fail(platform::json::CannotUnmarshal(platform::json::TypeName(value), std::string(kEvent)));
  }
  // The events of one document are queued only once all of it has read
  // well: a document with a member of the wrong type ends the stream with
  // nothing of it handed out.
  fault_.reset();
  // Both are reset for each document, so a fault or events from an earlier document cannot leak
  // into this one.
  batch_.clear();
  FieldReader event(value, kEvent, &fault_);
  AcceptEvent(event);
  // Fail ends the stream, and events gathered before the fault go with the batch, such as an
  // llm_request_end built before a bad usage number.
  if (fault_) return Fail(*fault_);
  for (event::EventPtr& e : batch_) Queue(std::move(e));
  batch_.clear();
}

void EventReader::AcceptEvent(FieldReader& event) {
  const std::string type = event.String("type");
  // A delta of the wrong JSON type records a fault; an empty or null delta adds nothing.
  if (type == "response.output_text.delta" || type == "response.refusal.delta") {
    std::string delta = event.String("delta");
    if (delta.empty()) return;
    batch_.push_back(std::make_shared<event::TextEvent>(std::move(delta)));
    has_text_ = true;
  } else if (type == "response.output_item.added") {
    FieldReader item(event.Object("item", kItem), kItem, &fault_);
    std::string name = item.String("name");
    const int64_t index = event.Int("output_index");
    // Only a named function call is remembered, and only if the item read without a fault. The
    // name lets a later arguments.done event, which carries none, be reported.
    if (item.String("type") == "function_call" && !name.empty() && !fault_) tool_names_[index] = std::move(name);
  } else if (type == "response.function_call_arguments.done") {
    AcceptArgumentsDone(event);
  } else if (type == "response.output_item.done") {
    AcceptItemDone(event);
  } else if (type == "response.completed") {
    AppendFinalEvents(event.Object("response", kResponse));
  } else if (type == "response.incomplete") {
    FieldReader response(event.Object("response", kResponse), kResponse, &fault_);
    FieldReader details(response.Object("incomplete_details", "ResponseIncompleteDetails"), "ResponseIncompleteDetails",
                        &fault_);
    std::string reason = details.String("reason");
    // Without a reason, the end is reported as "incomplete"; usage follows the end event.
    batch_.push_back(std::make_shared<event::LLMRequestEndEvent>(reason.empty() ? "incomplete" : std::move(reason)));
    AppendUsage(response);
  } else if (type == "response.failed") {
    FieldReader response(event.Object("response", kResponse), kResponse, &fault_);
    FieldReader error(response.Object("error", "ResponseError"), "ResponseError", &fault_);
    std::string message = error.String("message");
    // A fault found while reading this event wins over the API's message. Either way, the fault
    // that is set makes Accept end the stream.
    if (!fault_) fault_ = platform::Error(message.empty() ? "openai responses api failed" : std::move(message));
  } else if (type == "error") {
    std::string message = event.String("message");
    if (!fault_) fault_ = platform::Error(message.empty() ? "openai responses api stream error" : std::move(message));
  }
}

void EventReader::AcceptArgumentsDone(FieldReader& event) {
  const int64_t index = event.Int("output_index");
  std::string item_id = event.String("item_id");
  std::string arguments = event.String("arguments");
  auto name = tool_names_.find(index);
  // Arguments for an index that no added event named are ignored; the item's done event can still
  // report that call.
  if (name == tool_names_.end()) return;
  // The id is item_id, or the name when item_id is empty, e.g. "read" in the case without an item
  // id.
  QueueToolCall(index, platform::text::FirstNonEmpty({item_id, name->second}), name->second, std::move(arguments));
}

void EventReader::AcceptItemDone(FieldReader& event) {
  FieldReader item(event.Object("item", kItem), kItem, &fault_);
  const int64_t index = event.Int("output_index");
  // The item and index are read before this check, so a wrong-typed member fails even a non-call
  // item.
  if (item.String("type") != "function_call") return;
  std::string name = item.String("name");
  if (name.empty()) {
    auto known = tool_names_.find(index);
    if (known != tool_names_.end()) name = known->second;
  }
  // call_id is preferred, then the item id, then the name: an item with only "id":"fc_1" reports
  // fc_1.
  std::string id = platform::text::FirstNonEmpty({item.String("call_id"), item.String("id"), name});
  QueueToolCall(index, std::move(id), std::move(name), item.String("arguments"));
}

void EventReader::QueueToolCall(int64_t output_index, std::string id, std::string name, std::string arguments) {
  // Whichever of the two completing events comes first reports the call; the other finds its index
  // already in reported_calls_. A call with no name is never reported.
  if (fault_ || name.empty() || reported_calls_.contains(output_index)) return;
  batch_.push_back(std::make_shared<event::ToolCallEvent>(std::move(id), std::move(name), std::move(arguments)));
  reported_calls_.insert(output_index);
}

void EventReader::AppendFinalEvents(const nlohmann::json& response_value) {
  FieldReader response(response_value, kResponse, &fault_);
  const nlohmann::json& output = response.Array("output", kItem);
  std::string text;
  std::string reason = "stop";
  for (const nlohmann::json& item_value : output) {
    FieldReader item(item_value, kItem, &fault_);
    // Any function call in the output turns the end reason into "tool_calls".
    if (item.String("type") == "function_call") reason = "tool_calls";
    for (const nlohmann::json& part_value : item.Array("content", "ResponseOutputContent")) {
      FieldReader part(part_value, "ResponseOutputContent", &fault_);
      // Only output_text parts are gathered and refusal parts are skipped, so "Hi " and "there"
      // give "Hi there".
      if (part.String("type") == "output_text") text += part.String("text");
    }
  }
  // The gathered text is sent only if no delta brought text, so a streamed answer is not repeated.
  if (!has_text_ && !text.empty()) {
    batch_.push_back(std::make_shared<event::TextEvent>(std::move(text)));
    has_text_ = true;
  }
  // A status other than "completed" replaces the reason, even "tool_calls": status "incomplete"
  // ends with "incomplete".
  if (std::string status = response.String("status"); !status.empty() && status != "completed") {
    reason = std::move(status);
  }
  batch_.push_back(std::make_shared<event::LLMRequestEndEvent>(std::move(reason)));
  AppendUsage(response);
}

void EventReader::AppendUsage(FieldReader& response) {
  const nlohmann::json& usage_value = response.Object("usage", "ResponseUsage");
  FieldReader usage(usage_value, "ResponseUsage", &fault_);
  const int64_t input = usage.Int("input_tokens");
  const int64_t output = usage.Int("output_tokens");
  const int64_t total = usage.Int("total_tokens");
  const double cost = openai_api::ExtractUsageCost(&usage_value).value_or(0);
  // A response without usage, or with all zeros and no cost, gets no llm_usage event; a total of 2
  // alone is enough to send one.
  if (input == 0 && output == 0 && total == 0 && cost == 0) return;
  batch_.push_back(std::make_shared<event::LLMUsageEvent>(model(), input, output, total, cost));
}

platform::Result<std::unique_ptr<model::EventReader>> MakeStreaming(
    const platform::cancel::Context& ctx, const std::shared_ptr<const openai_api::Client>& client,
    const std::vector<core::Message>& messages, const openai_api::CallParams& params) {
  // The body builder gets the HTTP client that the call supplies and the client's history, so
  // messages the history already holds are not written again.
  return openai_api::MakeStreamingCall<EventReader>(ctx, client, kPath, params, [&](const auto& http) {
    return BuildParams(ctx, messages, params, http, &client->history());
  });
}

}  // namespace kelvar::model::response
