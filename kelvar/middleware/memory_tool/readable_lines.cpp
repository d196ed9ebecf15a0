/*
 * Turns files into readable lines for the memory tools. Markdown lines pass straight to the
 * visitor, piece by piece, with a running number. Archive lines are buffered whole, decoded as
 * messages and rendered two ways: as "<n> | <role> | <parts>" display text and as a newline-joined
 * searchable text. The helpers map each event part to a short text. FileSource adapts
 * SplitFileLines into the LineSource that both visitors consume.
 */
#include "kelvar/middleware/memory_tool/readable_lines.h"

#include <optional>
#include <utility>

#include "kelvar/event/builtin.h"
#include "kelvar/event/envelope.h"
#include "platform/text/join.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::memory_tool {
namespace {

using platform::text::Trimmed;
using platform::text::TrimSpace;

// Example: name " file_read " and args " {"path":"a"} " give "tool_call file_read {"path":"a"}";
// blank args add nothing.
std::string ToolCallText(const event::ToolCallEvent& call) {
  std::string text = "tool_call " + Trimmed(call.tool_name);
  std::string args = Trimmed(call.args_json);
  if (!args.empty()) text += " " + args;
  return text;
}

// An error wins over the result: with both set only the error shows, as "tool_result x error:
// boom".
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
  // The casts are tried in order and the first match decides the text.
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
    // Trimming the joined text turns a blank error into "error:", so an error part is never left
    // out. Its searchable text drops the "error: " prefix unless the error is blank.
    std::string display = Trimmed("error: " + error);
    return {display, error.empty() ? display : error};
  } else {
    // Any other event shows as its encoded envelope; a failed encoding leaves the text empty,
    // which drops the part.
    auto envelope = event::EncodeEvent(&part);
    if (envelope.ok()) text = std::move(*envelope);
  }
  text = Trimmed(text);
  return {text, text};
}

}  // namespace

RenderedMessage RenderArchiveMessage(const core::Message& message) {
  RenderedMessage rendered;
  for (const event::EventPtr& part : message.parts) {
    if (part == nullptr) continue;
    auto [display, searchable] = PartTexts(*part);
    // Only a blank part gives two empty texts, since the error branch never does.
    if (display.empty() && searchable.empty()) continue;
    rendered.display.push_back(std::move(display));
    rendered.searchable.push_back(std::move(searchable));
  }
  return rendered;
}

namespace {

// The readable line of the archive line `text` numbered `number`; nullopt
// for a blank line.
platform::Result<std::optional<ReadableLine>> ArchiveLine(int64_t number, std::string_view text) {
  // A blank line is skipped by the caller, but it has already been counted there.
  text = TrimSpace(text);
  if (text.empty()) return std::optional<ReadableLine>();
  auto message = core::Message::DecodeJson(text);
  if (!message.ok()) return platform::Wrap("parse archive line " + std::to_string(number), message.error());
  std::string role = Trimmed(message->role);
  if (role.empty()) role = "unknown";
  RenderedMessage rendered = RenderArchiveMessage(*message);
  // Display joins with " | " on one row, while search joins with "\n" so each part stands on its
  // own line. "(empty message)" keeps a partless message visible and findable.
  std::string display_parts =
      rendered.display.empty() ? "(empty message)" : platform::text::Join(rendered.display, " | ");
  std::string search_parts =
      rendered.searchable.empty() ? "(empty message)" : platform::text::Join(rendered.searchable, "\n");
  return std::optional<ReadableLine>(
      ReadableLine{.line_number = number,
                   .display = std::to_string(number) + " | " + role + " | " + display_parts,
                   .searchable = role + "\n" + search_parts});
}

}  // namespace

LineSource FileSource(const fennix::fileprovider::FileProvider& files, std::string path) {
  // Captures files by reference, so the provider must outlive every call of the returned source.
  return [&files, path = std::move(path)](const LineSplitter::Sink& sink) { return SplitFileLines(files, path, sink); };
}

platform::Status VisitMarkdownLines(const LineSource& source, LineVisitor& visitor) {
  // number counts lines begun, so all pieces of one line share it; open marks a line begun but not
  // yet ended.
  int64_t number = 0;
  bool open = false;
  return source([&](std::string_view piece, LineEnd end) {
    // Begin comes with a line's first piece. The splitter gives every line at least one piece,
    // even an empty one.
    if (!open) {
      visitor.Begin(++number);
      open = true;
    }
    // Display and searchable are the same piece; a false from Piece stops the reading without
    // calling End.
    if (!visitor.Piece(piece, piece)) return false;
    if (end == LineEnd::kNone) return true;
    open = false;
    return visitor.End();
  });
}

platform::Status VisitArchiveLines(const LineSource& source, LineVisitor& visitor) {
  int64_t number = 0;
  std::string line;
  platform::Status failure;
  platform::Status read = source([&](std::string_view piece, LineEnd end) {
    line.append(piece);
    if (end == LineEnd::kNone) return true;
    // Counted before decoding, so blank and torn lines still advance the numbering.
    ++number;
    auto decoded = ArchiveLine(number, std::exchange(line, {}));
    if (!decoded.ok()) {
      // A last line that is not whole is the start of a write that a crash
      // cut short; the lines before it are still the archive.
      if (end == LineEnd::kText) return true;
      // The sink can only return a bool, so the error is kept here and returned after the read.
      failure = decoded.error();
      return false;
    }
    if (!*decoded) return true;
    visitor.Begin(number);
    // End is skipped when Piece stops the reading.
    return visitor.Piece((*decoded)->display, (*decoded)->searchable) && visitor.End();
  });
  // A read error takes precedence over a parse failure.
  if (!read.ok()) return read;
  return failure;
}

}  // namespace kelvar::middleware::memory_tool
