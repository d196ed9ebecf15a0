#include "kelvar/model/completion/params.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/model/openaiutil/media.h"
#include "kelvar/model/openaiutil/media_load.h"
#include "kelvar/model/openaiutil/messages.h"
#include "kelvar/model/openaiutil/user_content.h"
#include "platform/json/json.h"

namespace kelvar::model::completion {
namespace {

using nlohmann::ordered_json;
using platform::Error;
using platform::Result;
namespace ou = openaiutil;

// What the user-message conversion needs besides the message.
struct MediaSource {
  const platform::cancel::Context& ctx;
  const platform::http::Client& http;
};

ordered_json FilePart(ou::FileParts parts) {
  ordered_json file = ordered_json::object();
  if (!parts.file_data.empty()) file["file_data"] = std::move(parts.file_data);
  if (!parts.file_id.empty()) file["file_id"] = std::move(parts.file_id);
  if (!parts.filename.empty()) file["filename"] = std::move(parts.filename);
  ordered_json part;
  part["type"] = "file";
  part["file"] = std::move(file);
  return part;
}

Result<ordered_json> AudioPart(const event::MediaEvent& media, const MediaSource& src) {
  auto loaded = ou::LoadBinaryMedia(src.ctx, &media, src.http);
  if (!loaded.ok()) return loaded.error();
  if (auto format = ou::AudioInputFormat(&media, loaded->media_type, loaded->filename)) {
    ordered_json audio;
    audio["data"] = std::move(loaded->data);
    audio["format"] = *format;
    ordered_json part;
    part["type"] = "input_audio";
    part["input_audio"] = std::move(audio);
    return part;
  }
  auto file = ou::ChatFileContentPart(&media, std::move(loaded->data), loaded->media_type, loaded->filename);
  if (!file.ok()) return file.error();
  return FilePart(std::move(*file));
}

// The content part of one media; null JSON when the media is skipped.
Result<ordered_json> MediaPart(const event::MediaEvent& media, const MediaSource& src) {
  if (media.url.empty()) return ordered_json();
  const std::string kind = ou::NormalizedMediaKind(&media);
  if (kind == ou::kKindImage) {
    auto url = ou::ImageInputURL(src.ctx, &media, src.http);
    if (!url.ok()) return url.error();
    ordered_json image;
    image["url"] = std::move(*url);
    ordered_json part;
    part["type"] = "image_url";
    part["image_url"] = std::move(image);
    return part;
  }
  if (kind == ou::kKindAudio) return AudioPart(media, src);
  if (kind == ou::kKindFile || kind == ou::kKindVideo) {
    auto file = ou::ChatFileContentPartFromMedia(src.ctx, &media, src.http);
    if (!file.ok()) return file.error();
    return FilePart(std::move(*file));
  }
  return Error("unsupported user media kind: " + kind);
}

Result<ordered_json> AssistantMessage(const core::Message& message) {
  std::string text;
  ordered_json calls = ordered_json::array();
  for (const event::EventPtr& part : message.parts) {
    if (const auto* t = ou::PartAs<event::TextEvent>(part)) {
      text += t->text;
    } else if (const auto* call = ou::PartAs<event::ToolCallEvent>(part)) {
      if (call->tool_name.empty()) continue;
      ordered_json fn;
      fn["name"] = call->tool_name;
      fn["arguments"] = call->args_json;
      ordered_json entry;
      entry["id"] = call->id;
      entry["type"] = "function";
      entry["function"] = std::move(fn);
      calls.push_back(std::move(entry));
    } else {
      return Error("unsupported assistant message part: " + ou::PartTypeName(part));
    }
  }
  ordered_json out;
  out["role"] = "assistant";
  if (!text.empty()) out["content"] = std::move(text);
  if (!calls.empty()) out["tool_calls"] = std::move(calls);
  return out;
}

Result<ordered_json> ToolMessage(const core::Message& message) {
  auto result = ou::ToolResultPart(message);
  if (!result.ok()) return result.error();
  ordered_json out;
  out["role"] = "tool";
  out["content"] = ou::ToolOutputText(**result);
  out["tool_call_id"] = (*result)->tool_call_id;
  return out;
}

Result<ordered_json> WireMessage(const core::Message& message, const MediaSource& src) {
  ordered_json out;
  if (message.role == core::kRoleSystem) {
    auto text = ou::TextOnlyMessage(message);
    if (!text.ok()) return text.error();
    out["role"] = "system";
    out["content"] = std::move(*text);
    return out;
  }
  if (message.role == core::kRoleUser) {
    auto content = ou::UserContentItems(message, "text",
                                        [&](const event::MediaEvent& media) { return MediaPart(media, src); });
    if (!content.ok()) return content.error();
    out["role"] = "user";
    out["content"] = std::move(*content);
    return out;
  }
  if (message.role == core::kRoleAssistant) return AssistantMessage(message);
  if (message.role == core::kRoleTool) return ToolMessage(message);
  return Error("unsupported message role: " + message.role);
}

ordered_json Tools(const std::vector<tool::DefinitionPtr>& tools) {
  ordered_json out = ordered_json::array();
  for (const tool::DefinitionPtr& def : tools) {
    if (def == nullptr) continue;
    ordered_json fn;
    fn["name"] = def->Name();
    if (std::string description = def->Description(); !description.empty()) fn["description"] = std::move(description);
    if (nlohmann::json parameters = def->Parameters(); !parameters.is_null()) fn["parameters"] = std::move(parameters);
    ordered_json entry;
    entry["type"] = "function";
    entry["function"] = std::move(fn);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

Result<std::string> BuildParams(const platform::cancel::Context& ctx, const std::vector<core::Message>& messages,
                                const ou::CallParams& params, const platform::http::Client& http) {
  if (params.model.empty()) return Error("model is required");
  const MediaSource src{ctx, http};
  ordered_json wire = ordered_json::array();
  if (!params.system.empty()) {
    ordered_json system;
    system["role"] = "system";
    system["content"] = params.system;
    wire.push_back(std::move(system));
  }
  for (const core::Message& message : messages) {
    if (ou::ShouldSkipEmptyUserMessage(message)) continue;
    auto converted = WireMessage(message, src);
    if (!converted.ok()) return converted.error();
    wire.push_back(std::move(*converted));
  }

  ordered_json body;
  body["model"] = params.model;
  // Placed now for the order of the members, filled last: growing an object
  // copies its members (their keys are const, so they cannot move), and the
  // conversation is the one large member.
  body["messages"] = nullptr;
  body["stream"] = true;
  body["stream_options"] = {{"include_usage", true}};
  body["parallel_tool_calls"] = params.parallel_tool_calls;
  if (params.temperature) body["temperature"] = *params.temperature;
  if (!params.user.empty()) body["user"] = params.user;
  if (!params.tools.empty()) body["tools"] = Tools(params.tools);
  body["messages"] = std::move(wire);
  return platform::json::Write(body);
}

}  // namespace kelvar::model::completion
