/*
 * Handles the model layer's data work: the JSON form of client settings and answers, the Option
 * setters that fill an Options record, and folding a streamed call into one Response. BuildOptions
 * turns a list of setters into a record, starting with parallel tool calls on and applying each
 * setter in order. AsOptions turns a record back into setters. ReadChatStream drains an
 * EventReader once, feeding its text and parts into a local PartBuilder, and sets the message
 * parts and the finish reason only after the stream has ended.
 */
#include "kelvar/model/model.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/event/builtin.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::model {

std::string ModelConfig::NormalizedProtocol() const {
  // Trimming and lower-casing come first, so " RESPONSES\n" and "Response" both map to the
  // responses protocol. Every other value, the empty one included, falls back to chat completions.
  std::string p = platform::text::AsciiLower(platform::text::TrimSpace(protocol));
  if (p == "response" || p == "responses") return std::string(kProtocolResponses);
  return std::string(kProtocolChatCompletions);
}

nlohmann::ordered_json ToJson(const ModelConfig& config) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["model"] = config.model;
  if (!config.protocol.empty()) out["protocol"] = config.protocol;
  out["api_key"] = config.api_key;
  out["base_url"] = config.base_url;
  // The duration is written as a plain integer count of nanoseconds, so two seconds become
  // 2000000000; ModelConfigFromJson reads it back the same way.
  out["timeout"] = static_cast<int64_t>(config.timeout.count());
  if (config.temperature) out["temperature"] = *config.temperature;
  if (!config.fallback_models.empty()) out["fallback_models"] = config.fallback_models;
  return out;
}

platform::Result<ModelConfig> ModelConfigFromJson(const nlohmann::json& value) {
  auto reader = platform::json::ObjectReader::Make(value, "ModelConfig");
  if (!reader.ok()) return reader.error();
  ModelConfig config;
  // Locals receive the timeout and temperature because the config stores them as a duration and an
  // optional. They are converted only after every Get has succeeded.
  int64_t timeout_ns = 0;
  double temperature = 0;
  PLATFORM_RETURN_IF_ERROR(reader->Get("model", &config.model));
  PLATFORM_RETURN_IF_ERROR(reader->Get("protocol", &config.protocol));
  PLATFORM_RETURN_IF_ERROR(reader->Get("api_key", &config.api_key));
  PLATFORM_RETURN_IF_ERROR(reader->Get("base_url", &config.base_url));
  PLATFORM_RETURN_IF_ERROR(reader->Get("timeout", &timeout_ns));
  // Checking for the key first keeps temperature unset when it is absent, so a round trip keeps
  // "no temperature" distinct from an explicit 0.
  if (reader->Find("temperature") != nullptr) {
    PLATFORM_RETURN_IF_ERROR(reader->Get("temperature", &temperature));
    config.temperature = temperature;
  }
  PLATFORM_RETURN_IF_ERROR(reader->Get("fallback_models", &config.fallback_models));
  config.timeout = std::chrono::nanoseconds(timeout_ns);
  return config;
}

Option WithSystem(std::string system) {
  // The value is moved into the closure and copied into the record on each call, so one Option can
  // be applied to many records.
  return [v = std::move(system)](Options* o) {
    if (o != nullptr) o->system = v;
  };
}

Option WithModel(std::string model) {
  return [v = std::move(model)](Options* o) {
    if (o != nullptr) o->model = v;
  };
}

Option WithUser(std::string user) {
  return [v = std::move(user)](Options* o) {
    if (o != nullptr) o->user = v;
  };
}

Option WithRequestID(std::string request_id) {
  return [v = std::move(request_id)](Options* o) {
    if (o != nullptr) o->request_id = v;
  };
}

Option WithTemperature(double temperature) {
  return [temperature](Options* o) {
    if (o != nullptr) o->temperature = temperature;
  };
}

Option WithTools(std::vector<tool::DefinitionPtr> tools) {
  return [v = std::move(tools)](Options* o) {
    if (o != nullptr) o->tools = v;
  };
}

Option WithParallelToolCalls(bool enabled) {
  return [enabled](Options* o) {
    if (o != nullptr) o->parallel_tool_calls = enabled;
  };
}

Options BuildOptions(const std::vector<Option>& options) {
  Options out;
  // This is set before any option runs, so a record built from no options, or from options that
  // never touch the flag, reports parallel tool calls as enabled.
  out.parallel_tool_calls = true;
  for (const Option& apply : options) {
    if (apply) apply(&out);
  }
  return out;
}

std::vector<Option> AsOptions(const Options& options) {
  std::vector<Option> out;
  if (!options.system.empty()) out.push_back(WithSystem(options.system));
  if (!options.model.empty()) out.push_back(WithModel(options.model));
  if (!options.user.empty()) out.push_back(WithUser(options.user));
  if (!options.request_id.empty()) out.push_back(WithRequestID(options.request_id));
  if (options.temperature) out.push_back(WithTemperature(*options.temperature));
  if (!options.tools.empty()) out.push_back(WithTools(options.tools));
  // This setter is pushed unconditionally. Layering this list over earlier options therefore
  // always overrides their parallel flag, even though empty string fields leave their values
  // alone.
  out.push_back(WithParallelToolCalls(options.ParallelToolCallsEnabled()));
  return out;
}

std::string Response::Text() const {
  std::string out;
  for (const event::EventPtr& part : message.parts) {
    if (part == nullptr) continue;
    // The static casts rely on Name matching the concrete event type. Parts of any other kind,
    // such as tool calls or media, add nothing to the text.
    if (part->Name() == event::TextEvent::kType) {
      out += static_cast<const event::TextEvent&>(*part).text;
    } else if (part->Name() == event::TextDeltaEvent::kType) {
      out += static_cast<const event::TextDeltaEvent&>(*part).delta;
    }
  }
  return out;
}

platform::Result<nlohmann::ordered_json> ToJson(const Response& response) {
  auto message = core::ToJson(response.message);
  if (!message.ok()) return message.error();
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["message"] = std::move(*message);
  if (!response.finish_reason.empty()) out["finish_reason"] = response.finish_reason;
  out["usage"] = core::ToJson(response.usage);
  return out;
}

namespace {

// Collects the parts of an answer, joining consecutive texts into one part.
class PartBuilder {
 public:
  void AddText(std::string_view text) { buffer_ += text; }
  void AddPart(event::EventPtr part) {
    // Pending text is flushed before the part is stored to keep stream order: text that came
    // before a tool call lands in its own part ahead of it.
    Flush();
    parts_.push_back(std::move(part));
  }
  std::vector<event::EventPtr> Finish() {
    Flush();
    return std::move(parts_);
  }

 private:
  void Flush() {
    if (buffer_.empty()) return;
    parts_.push_back(std::make_shared<event::TextEvent>(std::move(buffer_)));
    // A moved-from string is valid but not guaranteed empty, so the clear keeps later AddText
    // calls from appending to leftover content.
    buffer_.clear();
  }
  std::string buffer_;
  std::vector<event::EventPtr> parts_;
};

}  // namespace

platform::Result<Response> ReadChatStream(EventReader* reader) {
  if (reader == nullptr) return platform::Error("model stream reader is nil");
  Response response;
  response.message.role = std::string(core::kRoleAssistant);
  PartBuilder parts;
  // The loop drains the reader fully before Err is checked. A later finish reason or usage event
  // overwrites an earlier one, and events of any other type, such as tool starts, are ignored.
  while (reader->Next()) {
    event::EventPtr ev = reader->Current();
    if (ev == nullptr) continue;
    const event::StreamEventType type = ev->Name();
    if (type == event::TextEvent::kType) {
      parts.AddText(static_cast<const event::TextEvent&>(*ev).text);
    } else if (type == event::TextDeltaEvent::kType) {
      parts.AddText(static_cast<const event::TextDeltaEvent&>(*ev).delta);
    } else if (type == event::MediaEvent::kType) {
      const auto& media = static_cast<const event::MediaEvent&>(*ev);
      // Media without a URL and tool calls without a name are dropped. Kept ones are copied into
      // fresh events rather than shared with the reader.
      if (!media.url.empty()) parts.AddPart(std::make_shared<event::MediaEvent>(media));
    } else if (type == event::ToolCallEvent::kType) {
      const auto& call = static_cast<const event::ToolCallEvent&>(*ev);
      if (!call.tool_name.empty()) {
        parts.AddPart(std::make_shared<event::ToolCallEvent>(call.id, call.tool_name, call.args_json));
      }
    } else if (type == event::LLMRequestEndEvent::kType) {
      response.finish_reason = static_cast<const event::LLMRequestEndEvent&>(*ev).finish_reason;
    } else if (type == event::LLMUsageEvent::kType) {
      const auto& usage = static_cast<const event::LLMUsageEvent&>(*ev);
      response.usage = core::Usage{.input_tokens = usage.prompt_tokens,
                                   .output_tokens = usage.completion_tokens,
                                   .total_tokens = usage.total_tokens,
                                   .cost_usd = usage.cost_usd};
    }
  }
  // A failed stream discards everything gathered so far, even text that arrived before the
  // failure.
  if (platform::Status err = reader->Err(); !err.ok()) return err.error();
  // Parts are finished before the fallback reason is chosen so that trailing text counts. For
  // example, text "a", delta "b" and call c1 give a text "ab" then the call, so the reason becomes
  // "tool_calls".
  response.message.parts = parts.Finish();
  if (response.finish_reason.empty()) {
    if (!response.message.ToolCalls().empty()) {
      response.finish_reason = "tool_calls";
    } else if (!response.message.parts.empty()) {
      response.finish_reason = "stop";
    }
  }
  return response;
}

}  // namespace kelvar::model
