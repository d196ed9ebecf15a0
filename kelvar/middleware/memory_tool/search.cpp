#include "kelvar/middleware/memory_tool/search.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "kelvar/middleware/memory_tool/config.h"
#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::memory_tool {
namespace {

using fennix::fileprovider::FileProvider;
using platform::Result;

constexpr int kMemoryPriority = 2;
constexpr int kArchivePriority = 1;

// Non-overlapping occurrences of `term` (not empty) in `text`.
int64_t CountOccurrences(std::string_view text, std::string_view term) {
  int64_t count = 0;
  for (size_t at = text.find(term); at != std::string_view::npos; at = text.find(term, at + term.size())) ++count;
  return count;
}

std::string Snippet(const std::vector<ReadableLine>& lines, size_t best, int64_t context_lines) {
  size_t context = static_cast<size_t>(std::max<int64_t>(context_lines, 0));
  size_t first = best > context ? best - context : 0;
  size_t last = std::min(lines.size() - 1, best + context);
  std::string snippet;
  for (size_t i = first; i <= last; ++i) {
    if (i > first) snippet += '\n';
    snippet += lines[i].display;
  }
  return snippet;
}

// The best result of one source's lines, labelled as that source.
std::optional<SearchResult> SearchSource(const std::vector<ReadableLine>& lines, const std::vector<std::string>& terms,
                                         int64_t context_lines, std::string path, int priority, std::string sort_key) {
  auto result = SearchLines(lines, terms, context_lines);
  if (result) {
    result->path = std::move(path);
    result->source_priority = priority;
    result->sort_key = std::move(sort_key);
  }
  return result;
}

Result<std::optional<SearchResult>> SearchMemoryFile(const FileProvider& files, const std::vector<std::string>& terms,
                                                     int64_t context_lines) {
  auto content = files.Read(kMemoryFile);
  if (!content.ok()) {
    if (IsNotExist(content.error())) return std::optional<SearchResult>();
    return content.error();
  }
  if (platform::text::TrimSpace(*content).empty()) return std::optional<SearchResult>();
  return SearchSource(MarkdownLines(*content), terms, context_lines, std::string(kMemoryFile), kMemoryPriority, "");
}

// Appends the result of every archive transcript, newest file name first.
platform::Status SearchArchive(const FileProvider& files, std::string_view archive_dir,
                               const std::vector<std::string>& terms, int64_t context_lines,
                               std::vector<SearchResult>& results) {
  auto entries = files.Walk(archive_dir);
  if (!entries.ok()) {
    if (IsNotExist(entries.error())) return platform::OkStatus();
    return entries.error();
  }
  std::vector<std::string> names = std::move(*entries);
  std::sort(names.begin(), names.end());
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!platform::text::EqualFoldAscii(platform::fs::Ext(*it), ".jsonl")) continue;
    std::string path = platform::fs::Join({archive_dir, *it});
    auto content = files.Read(path);
    if (!content.ok()) {
      if (IsNotExist(content.error())) continue;
      return content.error();
    }
    if (platform::text::TrimSpace(*content).empty()) continue;
    auto lines = ArchiveLines(*content);
    if (!lines.ok()) return platform::Wrap(path, lines.error());
    if (auto hit = SearchSource(*lines, terms, context_lines, path, kArchivePriority, path)) {
      results.push_back(std::move(*hit));
    }
  }
  return platform::OkStatus();
}

}  // namespace

std::vector<std::string> TokenizeTerms(std::string_view query) {
  std::string lower = platform::text::ToLower(query);
  std::vector<std::string> terms;
  std::set<std::string, std::less<>> seen;
  std::string current;
  auto flush = [&] {
    if (!current.empty() && seen.insert(current).second) terms.push_back(current);
    current.clear();
  };
  size_t pos = 0;
  while (pos < lower.size()) {
    size_t start = pos;
    char32_t rune = platform::text::DecodeRune(lower, &pos);
    if (platform::text::IsSpace(rune)) {
      flush();
    } else {
      current.append(lower, start, pos - start);
    }
  }
  flush();
  return terms;
}

std::optional<SearchResult> SearchLines(const std::vector<ReadableLine>& lines, const std::vector<std::string>& terms,
                                        int64_t context_lines) {
  if (terms.empty()) return std::nullopt;
  std::optional<size_t> best;
  int64_t best_matched = 0;
  int64_t best_hits = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string text = platform::text::ToLower(lines[i].searchable);
    int64_t matched = 0;
    int64_t hits = 0;
    for (const std::string& term : terms) {
      int64_t count = CountOccurrences(text, term);
      if (count > 0) ++matched;
      hits += count;
    }
    if (matched == 0) continue;
    if (!best || matched > best_matched || (matched == best_matched && hits > best_hits)) {
      best = i;
      best_matched = matched;
      best_hits = hits;
    }
  }
  if (!best) return std::nullopt;
  double score = static_cast<double>(best_matched) / static_cast<double>(terms.size());
  if (best_hits > best_matched) score += 0.05 * static_cast<double>(best_hits - best_matched);
  return SearchResult{
      .snippet = Snippet(lines, *best, context_lines), .start_line = lines[*best].line_number, .score = score};
}

void SortResults(std::vector<SearchResult>& results) {
  std::stable_sort(results.begin(), results.end(), [](const SearchResult& a, const SearchResult& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.source_priority != b.source_priority) return a.source_priority > b.source_priority;
    if (a.sort_key == b.sort_key) {
      if (a.path != b.path) return a.path < b.path;
      return a.start_line < b.start_line;
    }
    return a.sort_key > b.sort_key;
  });
}

Result<std::vector<SearchResult>> SearchMemory(const FileProvider& files, std::string_view archive_dir,
                                               const std::vector<std::string>& terms, const SearchOptions& options) {
  std::vector<SearchResult> results;
  auto memory = SearchMemoryFile(files, terms, options.context_lines);
  if (!memory.ok()) return memory.error();
  if (*memory) results.push_back(std::move(**memory));
  if (!archive_dir.empty()) {
    PLATFORM_RETURN_IF_ERROR(SearchArchive(files, archive_dir, terms, options.context_lines, results));
  }
  SortResults(results);
  size_t keep = static_cast<size_t>(std::max<int64_t>(options.max_results, 0));
  if (results.size() > keep) results.resize(keep);
  return results;
}

std::string FormatResults(const std::vector<SearchResult>& results) {
  if (results.empty()) return "No memory matches found.";
  std::string out;
  for (const SearchResult& result : results) {
    char score[32];
    std::snprintf(score, sizeof score, "%.2f", result.score);
    out += "Source: " + result.path + "#" + std::to_string(result.start_line) + " (score=" + score + ")\n" +
           result.snippet + "\n\n";
  }
  return std::string(platform::text::TrimSpace(out));
}

bool IsNotExist(const platform::Error& error) {
  if (error.Is(platform::kNotFound)) return true;
  std::string text = platform::text::ToLower(error.text());
  return text.find("no such file or directory") != std::string::npos || text.find("not found") != std::string::npos ||
         text.find("does not exist") != std::string::npos;
}

}  // namespace kelvar::middleware::memory_tool
