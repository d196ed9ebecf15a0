/*
 * Decodes the generation service's task JSON and turns it into resources or error text.
 * DecodeTaskResponse reads the top-level fields, then the nested error, the output entries with
 * their content arrays, and the usage, all through ObjectReader; a member of the wrong type fails
 * the whole decode. ExtractTaskResult flattens the output into HTTP(S) resources, each with a
 * kind, and SummarizeTaskError picks the first non-blank error text in a fixed order. TextForm and
 * NumberText render any JSON value as text, using "<nil>", "map[...]" and space-separated arrays.
 */
#include "kelvar/middleware/multimodel_tool/task_response.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kelvar/middleware/multimodel_tool/resource_kinds.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::multimodel_tool {
namespace {

namespace pj = platform::json;
namespace text = platform::text;
using platform::Error;
using platform::Status;

// The reader of an object member; null gives an empty reader.
platform::Result<pj::ObjectReader> Nested(const pj::ObjectReader& in, std::string_view key, const nlohmann::json& value,
                                          std::string_view record) {
  auto reader = pj::ObjectReader::Make(value, record);
  // A value Make rejects is reported against the parent's key, for example "content", rather than
  // against the item itself.
  if (!reader.ok()) return in.TypeError(key, value, record);
  return reader;
}

Status ReadError(const pj::ObjectReader& in, std::optional<TaskError>* out) {
  const nlohmann::json* member = in.Find("error");
  // An absent member leaves *out as it was, empty by default.
  if (member == nullptr) return platform::OkStatus();
  auto reader = Nested(in, "error", *member, "object");
  if (!reader.ok()) return reader.error();
  TaskError error;
  PLATFORM_RETURN_IF_ERROR(reader->Get("code", &error.code));
  PLATFORM_RETURN_IF_ERROR(reader->Get("message", &error.message));
  PLATFORM_RETURN_IF_ERROR(reader->Get("error_message", &error.error_message));
  PLATFORM_RETURN_IF_ERROR(reader->Get("detail", &error.detail));
  PLATFORM_RETURN_IF_ERROR(reader->Get("reason", &error.reason));
  *out = std::move(error);
  return platform::OkStatus();
}

Status ReadContent(const pj::ObjectReader& entry, std::vector<TaskContent>* out) {
  const nlohmann::json* content = entry.Find("content");
  if (content == nullptr) return platform::OkStatus();
  // Content that is present but not an array is an error; absent content gives no items.
  if (!content->is_array()) return entry.TypeError("content", *content, "array");
  for (const nlohmann::json& item : *content) {
    auto reader = Nested(entry, "content", item, "object");
    if (!reader.ok()) return reader.error();
    TaskContent c;
    PLATFORM_RETURN_IF_ERROR(reader->Get("type", &c.type));
    PLATFORM_RETURN_IF_ERROR(reader->Get("url", &c.url));
    out->push_back(std::move(c));
  }
  return platform::OkStatus();
}

Status ReadOutput(const pj::ObjectReader& in, std::vector<std::vector<TaskContent>>* out) {
  const nlohmann::json* output = in.Find("output");
  if (output == nullptr) return platform::OkStatus();
  if (!output->is_array()) return in.TypeError("output", *output, "array");
  for (const nlohmann::json& entry : *output) {
    auto reader = Nested(in, "output", entry, "object");
    if (!reader.ok()) return reader.error();
    std::vector<TaskContent> contents;
    PLATFORM_RETURN_IF_ERROR(ReadContent(*reader, &contents));
    // Each output entry adds one inner vector, even an empty one.
    out->push_back(std::move(contents));
  }
  return platform::OkStatus();
}

Status ReadUsage(const pj::ObjectReader& in, std::optional<TaskUsage>* out) {
  const nlohmann::json* member = in.Find("usage");
  if (member == nullptr) return platform::OkStatus();
  auto reader = Nested(in, "usage", *member, "object");
  if (!reader.ok()) return reader.error();
  TaskUsage usage;
  PLATFORM_RETURN_IF_ERROR(reader->Get("cost", &usage.cost));
  PLATFORM_RETURN_IF_ERROR(reader->Get("discount", &usage.discount));
  *out = std::move(usage);
  return platform::OkStatus();
}

// Shortest form; exponent form below 1e-4 and from 1e21 on, as plain text
// printing of numbers does.
std::string NumberText(double d) {
  // Non-finite values get fixed names and never reach to_chars.
  if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf");
  char buffer[400];
  auto sci = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  std::string scientific(buffer, sci.ptr);
  // The exponent is read after the 'e' of the scientific form. For example, 1.5e-05 gives -5 and
  // stays scientific, while 123 gives "1.23e+02", exponent 2, and prints fixed as "123".
  const int exponent = std::atoi(scientific.c_str() + scientific.find('e') + 1);
  if (exponent < -4 || exponent >= 21) return scientific;
  auto fixed = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
  return std::string(buffer, fixed.ptr);
}

std::string TrimmedForm(const nlohmann::json& value) { return std::string(text::TrimSpace(TextForm(value))); }

// "<nil>" is TextForm of a null, so a null code or reason counts as absent.
bool Meaningful(const std::string& form) { return !form.empty() && form != "<nil>"; }

}  // namespace

platform::Result<TaskResponse> DecodeTaskResponse(std::string_view body) {
  auto doc = pj::Parse(body);
  if (!doc.ok()) return doc.error();
  auto in = pj::ObjectReader::Make(*doc, "object");
  // A top-level value that is not an object fails here, after a successful parse.
  if (!in.ok()) return in.error();
  TaskResponse out;
  PLATFORM_RETURN_IF_ERROR(in->Get("id", &out.id));
  PLATFORM_RETURN_IF_ERROR(in->Get("progress", &out.progress));
  PLATFORM_RETURN_IF_ERROR(in->Get("status", &out.status));
  PLATFORM_RETURN_IF_ERROR(in->Get("message", &out.message));
  PLATFORM_RETURN_IF_ERROR(in->Get("error_message", &out.error_message));
  PLATFORM_RETURN_IF_ERROR(ReadError(*in, &out.error));
  PLATFORM_RETURN_IF_ERROR(ReadOutput(*in, &out.output));
  PLATFORM_RETURN_IF_ERROR(ReadUsage(*in, &out.usage));
  return out;
}

platform::Result<TaskResult> ExtractTaskResult(std::string_view model, const TaskResponse& reply) {
  TaskResult result;
  for (const std::vector<TaskContent>& contents : reply.output) {
    for (const TaskContent& item : contents) {
      std::string url(text::TrimSpace(item.url));
      // Only resources the host can fetch; the scheme as the service wrote it.
      if (!url.starts_with("http://") && !url.starts_with("https://")) continue;
      std::string kind = NormalizeContentKind(item.type);
      // Text outputs are dropped entirely; they are not resources.
      if (kind == "text") continue;
      // An unknown or missing type falls back to the URL's extension, then to the model name.
      if (kind.empty()) kind = InferResourceType(model, url);
      result.resources.push_back({std::move(url), std::move(kind)});
    }
  }
  // Fails when nothing usable remains, even if the output had entries.
  if (result.resources.empty()) return Error("completed but no valid HTTP(S) resource URL in response");
  if (reply.usage) {
    // The cost may come as a number, a string or a bool; the discount is copied unchanged.
    result.cost = NumberFromAny(reply.usage->cost);
    result.discount = reply.usage->discount;
  }
  return result;
}

std::string SummarizeTaskError(const TaskResponse& reply) {
  // Error texts are tried in order: error.message, error.error_message, error.code with its
  // detail, error.reason, then the top-level error_message and message.
  if (reply.error) {
    const TaskError& e = *reply.error;
    if (auto m = text::TrimSpace(e.message); !m.empty()) return std::string(m);
    if (auto m = text::TrimSpace(e.error_message); !m.empty()) return std::string(m);
    if (std::string code = TrimmedForm(e.code); Meaningful(code))
      return "code=" + code + " detail=" + TextForm(e.detail);
    if (std::string reason = TrimmedForm(e.reason); Meaningful(reason)) return reason;
  }
  if (auto m = text::TrimSpace(reply.error_message); !m.empty()) return std::string(m);
  if (auto m = text::TrimSpace(reply.message); !m.empty()) return std::string(m);
  return "task failed without error detail";
}

double NumberFromAny(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (!value.is_string()) return 0;
  std::string s(text::TrimSpace(value.get_ref<const std::string&>()));
  if (s.empty()) return 0;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  // The trimmed string must parse to its very end: " 1.5 " gives 1.5, but "1.5x" gives 0.
  return end == s.c_str() + s.size() ? d : 0;
}

std::string TextForm(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: return "<nil>";
    case nlohmann::json::value_t::string: return value.get<std::string>();
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    // Integers go through double first, so 3 prints as "3" by way of the fixed form.
    case nlohmann::json::value_t::number_float: return NumberText(value.get<double>());
    case nlohmann::json::value_t::array: {
      std::string out = "[";
      for (size_t i = 0; i < value.size(); ++i) {
        // Array items are separated by spaces, so [1,"a",null] becomes "[1 a <nil>]".
        if (i > 0) out += ' ';
        out += TextForm(value[i]);
      }
      return out + "]";
    }
    default: {
      // nlohmann's objects iterate in key order already.
      std::string out = "map[";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ' ';
        first = false;
        out += it.key() + ":" + TextForm(it.value());
      }
      return out + "]";
    }
  }
}

std::string TruncateBody(std::string_view body, size_t limit) {
  body = text::TrimSpace(body);
  if (body.size() <= limit) return std::string(body);
  // The limit counts bytes of the trimmed body; the 14-byte marker is added on top of it.
  return std::string(body.substr(0, limit)) + "...[truncated]";
}

}  // namespace kelvar::middleware::multimodel_tool
