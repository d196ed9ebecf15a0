#include "kelvar/middleware/memory_tool/readable_lines.h"

#include "kelvar/memory/session_files.h"

#include <utility>

#include "kelvar/event/builtin.h"
#include "kelvar/event/envelope.h"
#include "platform/text/join.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::memory_tool {
namespace {

using platform::text::Trimmed;
using platform::text::TrimSpace;

std::string ToolCallText(const event::ToolCallEvent& call) {
  std::string text = "tool_call " + Trimmed(call.tool_name);
  std::string args = Trimmed(call.args_json);
  if (!args.empty()) text += " " + args;
  return text;
}

std::string ToolResultText(const event::ToolResultEvent& result) {
  std::string text = "tool_result";
  std::string name = Trimmed(result.tool_name);
  if (!name.empty()) text += " " + name;
  std::string error = Trimmed(result.error);
  std::string answer = Trimmed(result.result);
  if (!error.empty()) {
    text += " error: " + error;
  } else if (!answer.empty()) {
    text += " " + answer;
  }
  return text;
}

std::string MediaText(const event::MediaEvent& media) {
  std::string text = "media";
  std::string type = Trimmed(media.media_type);
  if (!type.empty()) text += " " + type;
  std::string name = Trimmed(media.display_name);
  std::string url = Trimmed(media.url);
  if (!name.empty()) {
    text += " " + name;
  } else if (!url.empty()) {
    text += " " + url;
  }
  return text;
}

// The display and searchable text of one part; both empty when the part is
// left out.
std::pair<std::string, std::string> PartTexts(const event::StreamEvent& part) {
  std::string text;
  if (const auto* t = dynamic_cast<const event::TextEvent*>(&part)) {
    text = t->text;
  } else if (const auto* call = dynamic_cast<const event::ToolCallEvent*>(&part)) {
    text = ToolCallText(*call);
  } else if (const auto* result = dynamic_cast<const event::ToolResultEvent*>(&part)) {
    text = ToolResultText(*result);
  } else if (const auto* media = dynamic_cast<const event::MediaEvent*>(&part)) {
    text = MediaText(*media);
  } else if (const auto* failure = dynamic_cast<const event::ErrorEvent*>(&part)) {
    std::string error = Trimmed(failure->error);
    std::string display = Trimmed("error: " + error);
    return {display, error.empty() ? display : error};
  } else {
    auto envelope = event::EncodeEvent(&part);
    if (envelope.ok()) text = std::move(*envelope);
  }
  text = Trimmed(text);
  return {text, text};
}

}  // namespace

std::vector<ReadableLine> MarkdownLines(std::string_view content) {
  std::vector<ReadableLine> lines;
  int64_t number = 0;
  for (;;) {
    size_t feed = content.find('\n');
    std::string line(content.substr(0, feed));
    lines.push_back(ReadableLine{.line_number = ++number, .display = line, .searchable = line});
    if (feed == std::string_view::npos) break;
    content.remove_prefix(feed + 1);
  }
  return lines;
}

RenderedMessage RenderArchiveMessage(const core::Message& message) {
  RenderedMessage rendered;
  for (const event::EventPtr& part : message.parts) {
    if (part == nullptr) continue;
    auto [display, searchable] = PartTexts(*part);
    if (display.empty() && searchable.empty()) continue;
    rendered.display.push_back(std::move(display));
    rendered.searchable.push_back(std::move(searchable));
  }
  return rendered;
}

platform::Result<std::vector<ReadableLine>> ArchiveLines(std::string_view content) {
  content = memory::WithoutTornTail(content);
  std::vector<ReadableLine> lines;
  int64_t number = 0;
  for (;;) {
    size_t feed = content.find('\n');
    std::string_view line = TrimSpace(content.substr(0, feed));
    ++number;
    if (!line.empty()) {
      auto message = core::Message::DecodeJson(line);
      if (!message.ok()) {
        return platform::Wrap("parse archive line " + std::to_string(number), message.error());
      }
      std::string role = Trimmed(message->role);
      if (role.empty()) role = "unknown";
      RenderedMessage rendered = RenderArchiveMessage(*message);
      std::string display_parts =
          rendered.display.empty() ? "(empty message)" : platform::text::Join(rendered.display, " | ");
      std::string search_parts =
          rendered.searchable.empty() ? "(empty message)" : platform::text::Join(rendered.searchable, "\n");
      lines.push_back(ReadableLine{.line_number = number,
                                   .display = std::to_string(number) + " | " + role + " | " + display_parts,
                                   .searchable = role + "\n" + search_parts});
    }
    if (feed == std::string_view::npos) break;
    content.remove_prefix(feed + 1);
  }
  return lines;
}

}  // namespace kelvar::middleware::memory_tool
