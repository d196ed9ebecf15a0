#include "orvel-cli/big_data/json_text.h"

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::big_data {
namespace {

constexpr size_t kChunk = 1 << 20;

void AppendString(const RawTree& tree, uint32_t node, std::string* out) {
  platform::json::AppendQuoted(out, tree.String(node), /*escape_html=*/true);
}

void AppendObject(const RawTree& tree, uint32_t node, TextSink& sink) {
  std::vector<std::pair<std::string, uint32_t>> members;
  members.reserve(tree.Count(node));
  uint32_t child = tree.FirstChild(node);
  for (uint32_t k = 0; k < tree.Count(node); ++k, child = tree.Next(child))
    members.emplace_back(tree.Key(child), child);
  // Stable, so that among repeated names the last one written stays last.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  sink.Push('{');
  bool first = true;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    if (!first) sink.Push(',');
    first = false;
    AppendJSONString(sink.buffer(), members[i].first);
    sink.Push(':');
    AppendSortedJSON(tree, members[i].second, sink);
  }
  sink.Push('}');
}

}  // namespace

void TextSink::MaybeFlush() {
  if (stream_ != nullptr && buffer_->size() >= kChunk) Flush();
}

void TextSink::Flush() {
  if (stream_ == nullptr) return;
  stream_->write(buffer_->data(), static_cast<std::streamsize>(buffer_->size()));
  buffer_->clear();
}

void AppendJSONString(std::string* out, std::string_view s) { platform::json::AppendQuoted(out, s, true); }

void AppendSortedJSON(const RawTree& tree, uint32_t node, TextSink& sink) {
  switch (tree.Kind(node)) {
    case RawKind::kObject: AppendObject(tree, node, sink); break;
    case RawKind::kArray: {
      sink.Push('[');
      uint32_t child = tree.FirstChild(node);
      for (uint32_t k = 0; k < tree.Count(node); ++k, child = tree.Next(child)) {
        if (k > 0) sink.Push(',');
        AppendSortedJSON(tree, child, sink);
        sink.MaybeFlush();
      }
      sink.Push(']');
      break;
    }
    case RawKind::kString: AppendString(tree, node, sink.buffer()); break;
    default: sink.Append(tree.Raw(node)); break;
  }
}

std::string SortedJSON(const RawTree& tree, uint32_t node) {
  std::string out;
  TextSink sink(&out);
  AppendSortedJSON(tree, node, sink);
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
      case '"': {
        const size_t start = i++;
        while (i < compact.size() && compact[i] != '"') i += compact[i] == '\\' ? 2 : 1;
        out.append(compact.substr(start, i - start + 1));
        break;
      }
      case '{':
      case '[':
        out.push_back(c);
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out.push_back(compact[++i]);
        } else {
          newline(++depth);
        }
        break;
      case '}':
      case ']':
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
  if (trimmed.empty() || trimmed == "null") {
    out << "null\n数据为空\n";
  } else {
    out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    out << '\n';
  }
  out.flush();
  if (!out) return platform::Error("write output: stream failed");
  return platform::OkStatus();
}

bool IsJSONNumber(std::string_view s) {
  size_t i = 0;
  auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  if (i < s.size() && s[i] == '-') ++i;
  if (!digit(i)) return false;
  if (s[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    if (!digit(++i)) return false;
    while (digit(i)) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == s.size();
}

}  // namespace orvel::big_data
