/*
 * Writes the JSON body of a streamed chat-completions request directly as text. BuildParams
 * appends the model, an optional leading system message, then each conversation message through
 * AppendWireMessage, which picks a writer by role. User messages are first built as JSON values by
 * UserContentItems, with MediaPart turning each media item into a content part and loading its
 * bytes through the context and HTTP client held in MediaSource. System, assistant and tool
 * messages are appended byte by byte with AppendQuoted. When a history is given, its Join drives
 * the same per-message writer and returns the joined text; the stream settings, optional
 * temperature and user, and the tools array close the body.
 */
#include "kelvar/model/completion/params.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/model/openai_api/media.h"
#include "kelvar/model/openai_api/media_load.h"
#include "kelvar/model/openai_api/messages.h"
#include "kelvar/model/openai_api/user_content.h"
#include "platform/json/json.h"

namespace kelvar::model::completion {
namespace {

using nlohmann::ordered_json;
using platform::Error;
using platform::Result;
using platform::Status;
namespace ou = openai_api;
namespace pj = platform::json;

// What the user-message conversion needs besides the message.
struct MediaSource {
  // Both members are references, so a MediaSource must not outlive the context and client it was
  // made from. In BuildParams it lives on the stack, and the message lambdas capture it by
  // reference.
  const platform::cancel::Context& ctx;
  const platform::http::Client& http;
};

// Writes only the non-empty fields, in the fixed order file_data, file_id, filename; ordered_json
// keeps that insertion order in the output. For example, a provider file id with a filename gives
// {"type":"file","file":{"file_id":...,"filename":...}}.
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

// Loads the audio once. It sends it as input_audio when AudioInputFormat names a format, otherwise
// it reuses the same loaded data as a file part. In the tests, an mp3 data URL becomes input_audio
// with format "mp3", while a local .ogg file becomes a file part with file_data and filename.
Result<ordered_json> AudioPart(const event::MediaEvent& media, const MediaSource& src) {
  auto loaded = ou::LoadBinaryMedia(src.ctx, &media, src.http);
  // A load failure, such as an unsupported scheme or a missing file, is returned unchanged and
  // ends the whole build.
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
  // The empty-URL check comes before the kind is looked at, so a media without a URL is skipped
  // whatever its kind.
  if (media.url.empty()) return ordered_json();
  const std::string kind = ou::NormalizedMediaKind(&media);
  if (kind == ou::kKindImage) {
    // Per the tests, a data URL passes through unchanged, while a local image path comes back as a
    // data URL; the lookup goes through the shared context and client.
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
  // Files and videos share the file part. This call receives the HTTP client, so a remote video is
  // fetched here; the MediaParts case makes exactly one request.
  if (kind == ou::kKindFile || kind == ou::kKindVideo) {
    auto file = ou::ChatFileContentPartFromMedia(src.ctx, &media, src.http);
    if (!file.ok()) return file.error();
    return FilePart(std::move(*file));
  }
  // Any other kind fails the build, including an empty normalized kind, which gives the message
  // with nothing after the colon.
  return Error("unsupported user media kind: " + kind);
}

// The messages are written straight into the body rather than built as JSON
// values first: the whole conversation goes out with every model call, and a
// value per message (every object, member list and string its own
// allocation) cost more than the text itself. The bytes are those that
// platform::json::Write gives the same values: keys are plain ASCII, strings
// go through the same quoting. User messages, whose media items come as
// values, are written from their value.

// An assistant message: its texts joined (one string, so that a UTF-8
// sequence split between two parts stays whole), then its named calls.
Status AppendAssistantMessage(std::string* out, const core::Message& message) {
  std::string text;
  std::vector<const event::ToolCallEvent*> calls;
  for (const event::EventPtr& part : message.parts) {
    if (const auto* t = ou::PartAs<event::TextEvent>(part)) {
      text += t->text;
    } else if (const auto* call = ou::PartAs<event::ToolCallEvent>(part)) {
      // A call without a tool name is dropped rather than failing the message, and its id is not
      // sent either.
      if (!call->tool_name.empty()) calls.push_back(call);
    } else {
      // Any other part, media for example, fails the whole build, not just this message.
      return Error("unsupported assistant message part: " + ou::PartTypeName(part));
    }
  }
  out->append(R"({"role":"assistant")");
  // Empty text leaves out "content" entirely. An assistant message with no text and no named calls
  // is therefore written as {"role":"assistant"}.
  if (!text.empty()) {
    out->append(R"(,"content":)");
    pj::AppendQuoted(out, text);
  }
  if (!calls.empty()) {
    out->append(R"(,"tool_calls":[)");
    for (size_t i = 0; i < calls.size(); ++i) {
      if (i > 0) out->push_back(',');
      out->append(R"({"id":)");
      pj::AppendQuoted(out, calls[i]->id);
      out->append(R"(,"type":"function","function":{"name":)");
      pj::AppendQuoted(out, calls[i]->tool_name);
      out->append(R"(,"arguments":)");
      // The arguments are sent as a quoted JSON string, not embedded as an object: {"path":"x"}
      // goes out as "{\"path\":\"x\"}".
      pj::AppendQuoted(out, calls[i]->args_json);
      out->append("}}");
    }
    out->push_back(']');
  }
  out->push_back('}');
  return platform::OkStatus();
}

Status AppendToolMessage(std::string* out, const core::Message& message) {
  // Only the part ToolResultPart returns is written. Its errors, such as a message without a
  // result or a result without a call id, end the build.
  auto result = ou::ToolResultPart(message);
  if (!result.ok()) return result.error();
  out->append(R"({"role":"tool","content":)");
  // In the tests, an empty output that carries an error text sends that text, and an empty one
  // without it sends "{}".
  pj::AppendQuoted(out, ou::ToolOutputText(**result));
  out->append(R"(,"tool_call_id":)");
  pj::AppendQuoted(out, (*result)->tool_call_id);
  out->push_back('}');
  return platform::OkStatus();
}

void AppendSystemMessage(std::string* out, std::string_view text) {
  out->append(R"({"role":"system","content":)");
  pj::AppendQuoted(out, text);
  out->push_back('}');
}

Status AppendWireMessage(std::string* out, const core::Message& message, const MediaSource& src) {
  if (message.role == core::kRoleSystem) {
    // The system message's texts are joined into one content. Media parts, or a join that is
    // empty, fail the build.
    auto text = ou::TextOnlyMessage(message);
    if (!text.ok()) return text.error();
    AppendSystemMessage(out, *text);
    return platform::OkStatus();
  }
  if (message.role == core::kRoleUser) {
    // The callback runs MediaPart for each media item, so media loading and its errors happen
    // while this one message is converted.
    auto content =
        ou::UserContentItems(message, "text", [&](const event::MediaEvent& media) { return MediaPart(media, src); });
    if (!content.ok()) return content.error();
    out->append(R"({"role":"user","content":)");
    // The content array goes through the general JSON writer, whose bytes the hand-written appends
    // elsewhere match.
    pj::Append(out, *content);
    out->push_back('}');
    return platform::OkStatus();
  }
  if (message.role == core::kRoleAssistant) return AppendAssistantMessage(out, message);
  if (message.role == core::kRoleTool) return AppendToolMessage(out, message);
  // A role outside the four handled ones, such as "developer", is rejected by name.
  return Error("unsupported message role: " + message.role);
}

// The tools array, written straight from the definitions (a definition
// without a schema has no "parameters"): a tree of every schema would be
// built, copied and freed on every call.
void AppendTools(std::string* out, const std::vector<tool::DefinitionPtr>& tools) {
  out->push_back('[');
  bool first = true;
  for (const tool::DefinitionPtr& def : tools) {
    // Null definitions are skipped, and first is cleared only after a tool is written, so no stray
    // comma appears.
    if (def == nullptr) continue;
    if (!first) out->push_back(',');
    first = false;
    out->append(R"({"type":"function","function":{"name":)");
    pj::AppendQuoted(out, def->Name());
    if (std::string description = def->Description(); !description.empty()) {
      out->append(R"(,"description":)");
      pj::AppendQuoted(out, description);
    }
    constexpr std::string_view kParameters = R"(,"parameters":)";
    out->append(kParameters);
    // Marks where the schema text begins, so it can be checked and cut back.
    const size_t schema = out->size();
    def->AppendParameters(out);
    // A schema written as the literal null is removed together with its key. For example, "ping"
    // with no schema ends as {"name":"ping"}, with no description either, since that was empty.
    if (std::string_view(*out).substr(schema) == "null") out->resize(schema - kParameters.size());
    out->append("}}");
  }
  out->push_back(']');
}

}  // namespace

Result<std::string> BuildParams(const platform::cancel::Context& ctx, const std::vector<core::Message>& messages,
                                const ou::CallParams& params, const platform::http::Client& http,
                                ou::HistoryItems* history) {
  // The model is checked first, so no message is loaded or written without it.
  if (params.model.empty()) return Error("model is required");
  const MediaSource src{ctx, http};
  std::string body = R"({"model":)";
  pj::AppendQuoted(&body, params.model);
  body.append(R"(,"messages":[)");
  bool first = true;
  // params.system always goes first, ahead of any system message in the conversation. first
  // records whether a separating comma is needed.
  if (!params.system.empty()) {
    AppendSystemMessage(&body, params.system);
    first = false;
  }
  // This is the per-message writer handed to the history. A skipped empty user message returns OK
  // having written nothing.
  auto append = [&](const core::Message& message, std::string* out) -> Status {
    if (ou::ShouldSkipEmptyUserMessage(message)) return {};
    return AppendWireMessage(out, message, src);
  };
  if (history != nullptr) {
    auto joined = history->Join(messages, append);
    if (!joined.ok()) return joined.error();
    // Join returns its text already joined. A comma goes before it only when a system message
    // precedes it and the join is not empty, so an empty history still leaves a valid messages
    // array.
    if (!first && !joined->empty()) body.push_back(',');
    body.append(*joined);
  } else {
    for (const core::Message& message : messages) {
      if (ou::ShouldSkipEmptyUserMessage(message)) continue;
      if (!first) body.push_back(',');
      first = false;
      // An error returns at once, and the partly written body is discarded.
      PLATFORM_RETURN_IF_ERROR(AppendWireMessage(&body, message, src));
    }
  }
  // Streaming with include_usage is always requested, and parallel_tool_calls is always written,
  // true or false.
  body.append(R"(],"stream":true,"stream_options":{"include_usage":true},"parallel_tool_calls":)");
  body.append(params.parallel_tool_calls ? "true" : "false");
  // Only an empty optional leaves temperature out; 0.0 is still sent, as "0".
  if (params.temperature) {
    body.append(R"(,"temperature":)");
    body.append(pj::FormatDouble(*params.temperature));
  }
  if (!params.user.empty()) {
    body.append(R"(,"user":)");
    pj::AppendQuoted(&body, params.user);
  }
  // An empty tools list leaves out the "tools" key rather than sending an empty array.
  if (!params.tools.empty()) {
    body.append(R"(,"tools":)");
    AppendTools(&body, params.tools);
  }
  body.push_back('}');
  return body;
}

}  // namespace kelvar::model::completion
