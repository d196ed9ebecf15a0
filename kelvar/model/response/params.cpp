/*
 * Builds the Responses API request body as JSON text. Each message becomes input items: system
 * text, user content through UserContentItems, assistant text split around function calls, and
 * tool results as function_call_output items. BuildParams writes these items directly or through
 * `history`, then builds the other members with nlohmann. It splices the items into the place of a
 * null "input" member and appends the tools array as raw text.
 */
#include "kelvar/model/response/params.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/model/openai_api/media.h"
#include "kelvar/model/openai_api/media_load.h"
#include "kelvar/model/openai_api/messages.h"
#include "kelvar/model/openai_api/user_content.h"
#include "platform/json/json.h"

namespace kelvar::model::response {
namespace {

using nlohmann::ordered_json;
using platform::Error;
using platform::Result;
using platform::Status;
namespace ou = openai_api;

// Holds references only, so it must not outlive the BuildParams call that creates it.
struct MediaSource {
  const platform::cancel::Context& ctx;
  const platform::http::Client& http;
};

ordered_json MessageItem(std::string_view role, ordered_json content) {
  ordered_json item;
  item["role"] = role;
  item["content"] = std::move(content);
  return item;
}

Result<ordered_json> ImageItem(const event::MediaEvent& media, const MediaSource& src) {
  ordered_json item;
  item["type"] = "input_image";
  item["detail"] = "auto";
  // An OpenAI file ID is sent by reference and nothing is loaded. Any other URL goes through
  // ImageInputURL, which gets the context and HTTP client.
  if (std::string id = ou::OpenAIFileID(media.url); !id.empty()) {
    item["file_id"] = std::move(id);
    return item;
  }
  auto url = ou::ImageInputURL(src.ctx, &media, src.http);
  if (!url.ok()) return url.error();
  item["image_url"] = std::move(*url);
  return item;
}

Result<ordered_json> FileItem(const event::MediaEvent& media, const MediaSource& src) {
  auto parts = ou::ResponseInputFileFromMedia(src.ctx, &media, src.http);
  if (!parts.ok()) return parts.error();
  ordered_json item;
  item["type"] = "input_file";
  // Only non-empty fields are written, so a file passed by URL carries no file_data member.
  if (!parts->file_id.empty()) item["file_id"] = std::move(parts->file_id);
  if (!parts->file_data.empty()) item["file_data"] = std::move(parts->file_data);
  if (!parts->file_url.empty()) item["file_url"] = std::move(parts->file_url);
  if (!parts->filename.empty()) item["filename"] = std::move(parts->filename);
  return item;
}

// The content item of one media; null JSON when the media is skipped.
Result<ordered_json> MediaItem(const event::MediaEvent& media, const MediaSource& src) {
  // A media without a URL is left out rather than failing; UserContentItems skips the null item.
  if (media.url.empty()) return ordered_json();
  const std::string kind = ou::NormalizedMediaKind(&media);
  if (kind == ou::kKindImage) return ImageItem(media, src);
  // Audio and video travel as input_file items, like files.
  if (kind == ou::kKindFile || kind == ou::kKindAudio || kind == ou::kKindVideo) return FileItem(media, src);
  return Error("unsupported user media kind: " + kind);
}

// Text and calls in their order: the text before a call becomes a message
// item of its own, so the model reads them as it wrote them.
Status AssistantItems(const core::Message& message, ordered_json* items) {
  // The final check compares against this count to tell whether the message added any item.
  const size_t before = items->size();
  std::string buffer;
  auto flush = [&] {
    if (buffer.empty()) return;
    items->push_back(MessageItem("assistant", std::move(buffer)));
    buffer.clear();
  };
  for (const event::EventPtr& part : message.parts) {
    if (const auto* text = ou::PartAs<event::TextEvent>(part)) {
      buffer += text->text;
    } else if (const auto* call = ou::PartAs<event::ToolCallEvent>(part)) {
      // A call without a tool name is dropped and does not flush, so the texts on either side of
      // it merge into one item.
      if (call->tool_name.empty()) continue;
      flush();
      ordered_json item;
      item["type"] = "function_call";
      item["call_id"] = call->id;
      item["name"] = call->tool_name;
      item["arguments"] = call->args_json;
      items->push_back(std::move(item));
    } else {
      return Error("unsupported assistant message part: " + ou::PartTypeName(part));
    }
  }
  flush();
  // A message with no text and no named call still yields an empty assistant item, so the turn
  // keeps its place in the input.
  if (items->size() == before) items->push_back(MessageItem("assistant", ""));
  return {};
}

Status AppendInputItems(const core::Message& message, const MediaSource& src, ordered_json* items) {
  if (message.role == core::kRoleSystem) {
    auto text = ou::TextOnlyMessage(message);
    if (!text.ok()) return text.error();
    items->push_back(MessageItem("system", std::move(*text)));
    return {};
  }
  if (message.role == core::kRoleUser) {
    auto content = ou::UserContentItems(message, "input_text",
                                        [&](const event::MediaEvent& media) { return MediaItem(media, src); });
    if (!content.ok()) return content.error();
    items->push_back(MessageItem("user", std::move(*content)));
    return {};
  }
  if (message.role == core::kRoleAssistant) return AssistantItems(message, items);
  if (message.role == core::kRoleTool) {
    auto result = ou::ToolResultPart(message);
    if (!result.ok()) return result.error();
    ordered_json item;
    item["type"] = "function_call_output";
    // The output item is linked to its call by the tool result's tool_call_id.
    item["call_id"] = (*result)->tool_call_id;
    item["output"] = ou::ToolOutputText(**result);
    items->push_back(std::move(item));
    return {};
  }
  return Error("unsupported message role: " + message.role);
}

// The tools array, written straight from the definitions: a tree of every
// schema would be built, copied and freed on every call.
std::string Tools(const std::vector<tool::DefinitionPtr>& tools) {
  std::string out = "[";
  for (const tool::DefinitionPtr& def : tools) {
    // Null definitions are skipped. A comma is added only once something follows the "[", so a
    // skip leaves no stray comma.
    if (def == nullptr) continue;
    if (out.size() > 1) out.push_back(',');
    out.append(R"({"type":"function","name":)");
    platform::json::AppendQuoted(&out, def->Name());
    if (std::string description = def->Description(); !description.empty()) {
      out.append(R"(,"description":)");
      platform::json::AppendQuoted(&out, description);
    }
    out.append(R"(,"parameters":)");
    def->AppendParameters(&out);
    out.append(R"(,"strict":false})");
  }
  out.push_back(']');
  return out;
}

}  // namespace

Result<std::string> BuildParams(const platform::cancel::Context& ctx, const std::vector<core::Message>& messages,
                                const ou::CallParams& params, const platform::http::Client& http,
                                ou::HistoryItems* history) {
  // Checked first, so an empty model fails before any media is loaded.
  if (params.model.empty()) return Error("model is required");
  const MediaSource src{ctx, http};
  // The items of one message, written as the writer writes an array's
  // elements, so that their joined text is the input array's inside.
  auto append = [&](const core::Message& message, std::string* out) -> Status {
    if (ou::ShouldSkipEmptyUserMessage(message)) return {};
    ordered_json items = ordered_json::array();
    PLATFORM_RETURN_IF_ERROR(AppendInputItems(message, src, &items));
    for (const ordered_json& item : items) {
      if (!out->empty()) out->push_back(',');
      // A comma goes before each item except the first in `out`, so one message's items form a
      // list without brackets.
      platform::json::Append(out, item);
    }
    return {};
  };
  std::string input;
  if (history != nullptr) {
    auto joined = history->Join(messages, append);
    if (!joined.ok()) return joined.error();
    input = std::move(*joined);
  } else {
    for (const core::Message& message : messages) {
      std::string items;
      PLATFORM_RETURN_IF_ERROR(append(message, &items));
      // A message that produced no items adds no comma.
      if (items.empty()) continue;
      if (!input.empty()) input.push_back(',');
      input.append(items);
    }
  }

  ordered_json body;
  body["model"] = params.model;
  // A stand-in that holds the place of the input items in the members'
  // order; the written items replace it in the text.
  body["input"] = nullptr;
  if (!params.system.empty()) body["instructions"] = params.system;
  body["stream"] = true;
  body["parallel_tool_calls"] = params.parallel_tool_calls;
  if (params.temperature) body["temperature"] = *params.temperature;
  if (!params.user.empty()) body["user"] = params.user;
  std::string text = platform::json::Write(body);
  // The tools are the last member.
  if (!params.tools.empty()) {
    // Drops the body's closing brace so that tools become the last member, then closes the object
    // again.
    text.pop_back();
    text.append(R"(,"tools":)");
    text.append(Tools(params.tools));
    text.push_back('}');
  }
  // The model is the only member before it, a string whose quotes are
  // escaped: the first ',"input":null' is the stand-in.
  constexpr std::string_view kStandIn = R"(,"input":null)";
  const size_t at = text.find(kStandIn);
  // kStandIn has 13 characters and its last 4 are "null", so the replacement starts 9 past the
  // match. With items {"role":"user",...}, the text ,"input":null becomes
  // ,"input":[{"role":"user",...}]; with none it becomes ,"input":[].
  text.replace(at + kStandIn.size() - 4, 4, "[" + input + "]");
  return text;
}

}  // namespace kelvar::model::response
