/*
 * Implements TextSink's buffering and the JSON text helpers: sorted compact output through the
 * platform JSON library, a character-level indenter, and the printer for raw answers. Sorted
 * output is appended into the sink's buffer. A callback lets the sink hand its buffer to the
 * stream once it reaches a chunk, and each handed chunk is passed through ShownJSON before it is
 * written.
 */
#include "orvel-cli/big_data/json_text.h"

#include <ostream>

#include "orvel-cli/auth/shown_text.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::big_data {

using platform::json::RawIndex;
namespace {

// The buffer is handed on once it holds at least 1 MiB.
constexpr size_t kChunk = 1 << 20;

}  // namespace

void TextSink::MaybeFlush() {
  if (stream_ != nullptr && buffer_->size() >= kChunk) Flush();
}

void TextSink::Flush() {
  if (stream_ == nullptr) return;
  // Each chunk is masked and escaped on its own, which relies on chunks ending between values.
  const std::string shown = orvel::auth::ShownJSON(*buffer_);
  stream_->write(shown.data(), static_cast<std::streamsize>(shown.size()));
  buffer_->clear();
}

void AppendJSONString(std::string* out, std::string_view s) { platform::json::AppendQuoted(out, s, true); }

void AppendSortedJSON(const RawIndex& tree, uint32_t node, TextSink& sink) {
  // AppendSorted calls this callback as it goes, and that is the only point where a chunk may
  // leave mid-document.
  platform::json::AppendSorted(sink.buffer(), tree, node, [&sink](std::string*) { sink.MaybeFlush(); });
}

std::string SortedJSON(const RawIndex& tree, uint32_t node) {
  std::string out;
  platform::json::AppendSorted(&out, tree, node);
  return out;
}

std::string IndentJSON(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() + compact.size() / 4);
  int depth = 0;
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(static_cast<size_t>(d) * 2, ' ');
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    switch (c) {
      // A string is copied as it stands, so commas, colons and brackets inside it add no line
      // breaks.
      case '"': {
        const size_t start = i++;
        while (i < compact.size() && compact[i] != '"') i += compact[i] == '\\' ? 2 : 1;
        out.append(compact.substr(start, i - start + 1));
        break;
      }
      case '{':
      case '[':
        out.push_back(c);
        // For an empty container the closing bracket is consumed here, so {} and [] stay on one
        // line.
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out.push_back(compact[++i]);
        } else {
          newline(++depth);
        }
        break;
      case '}':
      case ']':
        // A closing bracket goes on a new line, one level out.
        newline(--depth);
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        newline(depth);
        break;
      case ':': out.append(": "); break;
      default: out.push_back(c);
    }
  }
  return out;
}

platform::Status WriteJSONOutput(std::ostream& out, std::string_view raw) {
  const std::string_view trimmed = platform::text::TrimSpace(raw);
  // Blank text or a literal null prints the empty-data placeholder instead of the raw text.
  if (trimmed.empty() || trimmed == "null") {
    out << "null\n数据为空\n";
  } else {
    out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    out << '\n';
  }
  out.flush();
  // The stream is flushed before its state is checked, so write failures are returned as a Status.
  if (!out) return platform::Error("write output: stream failed");
  return platform::OkStatus();
}

}  // namespace orvel::big_data
