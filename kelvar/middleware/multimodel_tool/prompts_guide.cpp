/*
 * Asks the agent's model for follow-up prompt ideas after a generation and reads its answer.
 * GeneratePromptsGuide clamps the count, builds the question with PromptsGuidePrompt, makes one
 * Chat call, and passes the trimmed reply to ParsePromptsGuide. The parser first tries the reply
 * as a JSON array of strings. If that fails, it splits the reply into lines and cleans each one
 * with NormalizePromptsGuideLine. Both routes end in LimitPromptsGuide, which drops blank items
 * and keeps the first count.
 */
#include "kelvar/middleware/multimodel_tool/prompts_guide.h"

#include <memory>

#include "kelvar/core/message.h"
#include "kelvar/event/builtin.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::multimodel_tool {
namespace {

namespace text = platform::text;

// Counts below 1 give 0, which makes GeneratePromptsGuide return before any model call; 9 gives 5,
// and 3 stays 3.
int64_t ClampCount(int64_t count) {
  if (count < 1) return 0;
  return count > kMaxPromptsGuide ? kMaxPromptsGuide : count;
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Drops "12." or "3)" numbering, repeatedly, from a line longer than two
// bytes that starts with a digit.
std::string_view DropNumbering(std::string_view s) {
  // The size check leaves a two-byte line such as "1." untouched, while "1. x" becomes "x". The
  // loop repeats, so "3. 4. Twice numbered" ends as "Twice numbered".
  while (s.size() > 2 && IsAsciiDigit(s.front())) {
    size_t mark = s.find_first_of(".)");
    if (mark == std::string_view::npos || mark < 1) break;
    // Everything before the first "." or ")" must be digits once trimmed. So "1999 was a good
    // year. Paint it." stays whole, because "1999 was a good year" is not all digits.
    std::string_view number = text::TrimSpace(s.substr(0, mark));
    if (number.empty()) break;
    bool digits = true;
    for (char c : number) digits = digits && IsAsciiDigit(c);
    if (!digits) break;
    s = text::TrimSpace(s.substr(mark + 1));
  }
  return s;
}

}  // namespace

std::string PromptsGuidePrompt(std::string_view model, const nlohmann::json& params, int64_t count) {
  // Null params are shown to the model as "{}".
  const std::string params_json = params.is_null() ? "{}" : platform::json::Write(params);
  return "The user just generated content using multimodel_tool.\n"
         "Based on the generation details below, generate exactly " +
         std::to_string(count) +
         " short creative prompt suggestions the user may want to try next.\n\n"
         "Requirements:\n"
         "- Match the language implied by the original prompt when possible.\n"
         "- Keep each suggestion concise, concrete, and directly usable.\n"
         "- Return ONLY a valid JSON array of strings.\n\n"
         "Generation model: " +
         std::string(text::TrimSpace(model)) + "\nGeneration params: " + params_json + "\n";
}

std::vector<std::string> GeneratePromptsGuide(const platform::cancel::Context& ctx, const model::ModelPtr& llm,
                                              std::string_view model, const nlohmann::json& params, int64_t count) {
  const int64_t wanted = ClampCount(count);
  if (wanted == 0 || llm == nullptr) return {};
  core::Message question{.role = std::string(core::kRoleUser),
                         .parts = {std::make_shared<event::TextEvent>(PromptsGuidePrompt(model, params, wanted))}};
  // No options are passed; any Chat failure yields an empty list rather than an error.
  auto answer = llm->Chat(ctx, {question}, {});
  if (!answer.ok()) return {};
  std::string reply(text::TrimSpace(answer->Text()));
  if (reply.empty()) return {};
  return ParsePromptsGuide(reply, wanted);
}

std::vector<std::string> ParsePromptsGuide(std::string_view reply, int64_t count) {
  reply = text::TrimSpace(reply);
  if (reply.empty()) return {};
  if (auto items = ParsePromptsGuideJsonArray(reply)) return LimitPromptsGuide(*items, count);
  std::vector<std::string> lines;
  size_t start = 0;
  // The <= bound also visits the segment after a trailing newline. For "a\n", the loop reads "a",
  // then an empty segment at start 2 that is dropped, then stops at start 3.
  while (start <= reply.size()) {
    size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    std::string line = NormalizePromptsGuideLine(reply.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return LimitPromptsGuide(lines, count);
}

std::optional<std::vector<std::string>> ParsePromptsGuideJsonArray(std::string_view reply) {
  std::string_view s = text::TrimSpace(reply);
  // Prose before the first '[' and after the last ']' is cut, so "Here you go: [...] enjoy!"
  // parses only the bracketed part. With no brackets the whole text is parsed, which lets a bare
  // "null" through.
  if (size_t open = s.find('['); open != std::string_view::npos && open > 0) s = s.substr(open);
  if (size_t close = s.rfind(']'); close != std::string_view::npos && close + 1 < s.size()) {
    s = s.substr(0, close + 1);
  }
  auto doc = platform::json::Parse(s);
  if (!doc.ok()) return std::nullopt;
  // A JSON null counts as an empty array rather than "not an array", so the line fallback is
  // skipped and "null" yields no suggestions.
  if (doc->is_null()) return std::vector<std::string>{};
  if (!doc->is_array()) return std::nullopt;
  std::vector<std::string> items;
  for (const nlohmann::json& item : *doc) {
    // Null items become empty strings that LimitPromptsGuide drops. Any other non-string item
    // rejects the whole array, so "[1, 2]" is then read as a single line.
    if (item.is_null()) {
      items.emplace_back();
      continue;
    }
    if (!item.is_string()) return std::nullopt;
    items.push_back(item.get<std::string>());
  }
  return items;
}

std::string NormalizePromptsGuideLine(std::string_view line) {
  std::string_view s = text::TrimSpace(line);
  if (s.empty()) return {};
  // The bullets are stripped in this fixed order, so "- * x" loses both markers but "* - x" keeps
  // "- x".
  if (s.starts_with("- ")) s.remove_prefix(2);
  if (s.starts_with("* ")) s.remove_prefix(2);
  s = text::TrimSpace(s);
  s = DropNumbering(s);
  // Quotes are trimmed from both ends before the trailing comma is removed. So "\"A cat in a
  // hat\"," keeps its closing quote and loses only the comma.
  s = text::TrimChars(s, "\"'` ");
  if (s.ends_with(',')) s.remove_suffix(1);
  return std::string(text::TrimSpace(s));
}

std::vector<std::string> LimitPromptsGuide(const std::vector<std::string>& items, int64_t count) {
  std::vector<std::string> out;
  if (count < 1) return out;
  for (const std::string& item : items) {
    std::string_view trimmed = text::TrimSpace(item);
    if (trimmed.empty()) continue;
    out.emplace_back(trimmed);
    // Stops as soon as count non-blank items are kept, so later items are never trimmed.
    if (static_cast<int64_t>(out.size()) >= count) break;
  }
  return out;
}

}  // namespace kelvar::middleware::multimodel_tool
