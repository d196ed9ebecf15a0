/*
 * Ranks lines of MEMORY.md and of archived transcripts against lower-cased query terms and turns
 * the best ones into a formatted answer. TokenizeTerms makes the terms. SearchMemory feeds each
 * source's lines, masked, into a fresh BestLineFinder: its Begin, Piece and End calls for each
 * line keep the best line and its context, and Result turns that into a scored SearchResult.
 * Labelled stamps path, priority and sort key on it, SortResults orders the collected results,
 * SearchMemory trims them to max_results, and FormatResults prints them. IsNotExist decides which
 * read failures mean an absent source rather than an error.
 */
#include "kelvar/middleware/memory_tool/search.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "kelvar/middleware/memory_tool/config.h"
#include "kelvar/middleware/memory_tool/masked_lines.h"
#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::memory_tool {
namespace {

using fennix::fileprovider::FileProvider;
using platform::Result;

// At equal score these put MEMORY.md (2) ahead of archive files (1), since SortResults orders the
// higher priority first.
constexpr int kMemoryPriority = 2;
constexpr int kArchivePriority = 1;

// What ends a snippet line that was cut.
constexpr std::string_view kLineCut = " ...[line cut]";

// Each of the 2 * context + 1 lines of a snippet may show an equal share of
// kMaxShownBytes, so that the snippet stays within it.
size_t LineShare(size_t context) {
  // Capping context at kMaxShownBytes keeps 2 * context + 1 from overflowing for a huge context;
  // with context 1 each of the three lines gets a third of kMaxShownBytes.
  const size_t lines = 2 * std::min(context, fennix::fileprovider::kMaxShownBytes) + 1;
  return fennix::fileprovider::kMaxShownBytes / lines;
}

// `result` labelled as the source it came from.
std::optional<SearchResult> Labelled(std::optional<SearchResult> result, std::string path, int priority,
                                     std::string sort_key) {
  // A missing result stays nullopt, so callers can test the returned optional directly.
  if (result) {
    result->path = std::move(path);
    result->source_priority = priority;
    result->sort_key = std::move(sort_key);
  }
  return result;
}

Result<std::optional<SearchResult>> SearchMemoryFile(const FileProvider& files, const std::vector<std::string>& terms,
                                                     const SearchOptions& options) {
  BestLineFinder finder(terms, options.context_lines);
  // Lines pass through VisitMasked, so known secrets are masked before the finder shows or cuts
  // them.
  platform::Status read =
      VisitMasked(&VisitMarkdownLines, FileSource(files, std::string(kMemoryFile)), finder, options.secrets);
  if (!read.ok()) {
    // A missing MEMORY.md is no match rather than an error; any other read failure fails the whole
    // search.
    if (IsNotExist(read.error())) return std::optional<SearchResult>();
    return read.error();
  }
  return Labelled(finder.Result(), std::string(kMemoryFile), kMemoryPriority, "");
}

// Appends the result of every archive transcript, newest file name first.
platform::Status SearchArchive(const FileProvider& files, std::string_view archive_dir,
                               const std::vector<std::string>& terms, const SearchOptions& options,
                               std::vector<SearchResult>& results) {
  // A missing archive folder means no archive results, not a failure.
  auto entries = files.Walk(archive_dir);
  if (!entries.ok()) {
    if (IsNotExist(entries.error())) return platform::OkStatus();
    return entries.error();
  }
  std::vector<std::string> names = std::move(*entries);
  // Names are sorted ascending and walked backwards, so the greatest name, the newest day for
  // date-named files, is searched first.
  std::sort(names.begin(), names.end());
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    // The extension is compared without regard to ASCII case, so "20231231.JSONL" is searched too,
    // while other files are skipped.
    if (!platform::text::EqualFoldAscii(platform::fs::Ext(*it), ".jsonl")) continue;
    std::string path = platform::fs::Join({archive_dir, *it});
    // The source keeps its read error apart from the lines' parse errors.
    platform::Status read;
    // The lambda stores SplitFileLines's status in `read` as well as returning it, so a read
    // failure can be told apart from a line that failed to parse.
    LineSource source = [&](const LineSplitter::Sink& sink) { return read = SplitFileLines(files, path, sink); };
    BestLineFinder finder(terms, options.context_lines);
    platform::Status visited = VisitMasked(&VisitArchiveLines, source, finder, options.secrets);
    if (!read.ok()) {
      // A file that no longer exists when read is skipped.
      if (IsNotExist(read.error())) continue;
      return read.error();
    }
    // Parse failures get the file's path in front, giving "<path>: parse archive line <n>: ...".
    if (!visited.ok()) return platform::Wrap(path, visited.error());
    // The sort key is the path, so among equally scored archive results SortResults puts greater,
    // newer names first.
    if (auto hit = Labelled(finder.Result(), path, kArchivePriority, path)) results.push_back(std::move(*hit));
  }
  return platform::OkStatus();
}

}  // namespace

// Lower-cases the whole query first, then walks it one UTF-8 character at a time, so Unicode white
// space such as U+3000 also splits terms; `seen` drops repeats, so "Beta BETA" yields one "beta".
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
      // Appends the character's pos - start raw bytes, keeping multi-byte characters whole.
      current.append(lower, start, pos - start);
    }
  }
  flush();
  return terms;
}

// A negative context_lines becomes 0; counts_ and tails_ hold one slot per term, indexed like
// terms_.
BestLineFinder::BestLineFinder(std::vector<std::string> terms, int64_t context_lines)
    : terms_(std::move(terms)),
      context_(static_cast<size_t>(std::max<int64_t>(context_lines, 0))),
      line_bytes_(LineShare(context_)),
      counts_(terms_.size()),
      tails_(terms_.size()) {}

// Resets the counts and tails so nothing carries over from the previous line.
void BestLineFinder::Begin(int64_t number) {
  current_ = Shown{.number = number};
  std::fill(counts_.begin(), counts_.end(), 0);
  for (std::string& tail : tails_) tail.clear();
}

bool BestLineFinder::Piece(std::string_view display, std::string_view searchable) {
  if (!current_.cut) {
    // current_.text never grows past line_bytes_, so room cannot wrap below zero.
    const size_t room = line_bytes_ - current_.text.size();
    if (display.size() <= room) {
      current_.text.append(display);
    } else {
      // Once cut, later pieces add nothing to the shown text but are still counted below, so terms
      // far past the cut still score.
      current_.text.append(platform::text::TruncateBytes(display, room));
      current_.cut = true;
    }
  }
  Count(searchable);
  return true;
}

// Counts non-overlapping occurrences, each term on its own, across the
// pieces of a line as if it came whole: an occurrence may begin in the last
// bytes of one piece and end in the next, so those bytes wait in the term's
// tail, unless an occurrence already found covers them.
void BestLineFinder::Count(std::string_view searchable) {
  if (searchable.empty()) return;
  const std::string lower = platform::text::ToLower(searchable);
  for (size_t i = 0; i < terms_.size(); ++i) {
    const std::string& term = terms_[i];
    std::string joined;
    std::string_view text = lower;
    if (!tails_[i].empty()) {
      joined = tails_[i] + lower;
      text = joined;
    }
    size_t next = 0;
    // Searching on from `next`, the end of the last hit, keeps hits from overlapping: "aa" in
    // "aaaaa" counts 2, at 0 and 2.
    for (size_t at = text.find(term); at != std::string_view::npos; at = text.find(term, next)) {
      ++counts_[i];
      next = at + term.size();
    }
    // Only the last term.size() - 1 bytes can start an occurrence that the next piece completes;
    // for "kiwi" and text "x ki", unchecked is 1 and the tail becomes " ki", which joined with a
    // following "wi" gives a hit.
    const size_t unchecked = text.size() >= term.size() ? text.size() - term.size() + 1 : 0;
    tails_[i].assign(text.substr(std::max(next, unchecked)));
  }
}

bool BestLineFinder::End() {
  int64_t matched = 0;
  int64_t hits = 0;
  for (int64_t count : counts_) {
    if (count > 0) ++matched;
    hits += count;
  }
  // Only a line holding at least one term can win, and it must beat the best strictly, so of equal
  // lines the earlier stays.
  if (matched > 0 && (!found_ || matched > best_matched_ || (matched == best_matched_ && hits > best_hits_))) {
    found_ = true;
    best_matched_ = matched;
    best_hits_ = hits;
    // The preceding lines are copied now, because before_ keeps sliding afterwards.
    best_before_.assign(before_.begin(), before_.end());
    best_ = current_;
    best_after_.clear();
  } else if (found_ && best_after_.size() < context_) {
    best_after_.push_back(current_);
  }
  // With no context nothing is remembered; otherwise before_ keeps the last context_ lines for the
  // next line.
  if (context_ > 0) {
    before_.push_back(std::move(current_));
    if (before_.size() > context_) before_.pop_front();
  }
  current_ = Shown{};
  return true;
}

std::string BestLineFinder::Render(const Shown& line) const {
  return line.cut ? line.text + std::string(kLineCut) : line.text;
}

std::optional<SearchResult> BestLineFinder::Result() const {
  if (!found_) return std::nullopt;
  // terms_ is non-empty whenever found_ is set, since matched > 0 needs a term; each occurrence
  // beyond one per term adds 0.05, so "beta" on "beta beta beta" gives 1/1 + 0.05 * 2 = 1.10.
  double score = static_cast<double>(best_matched_) / static_cast<double>(terms_.size());
  if (best_hits_ > best_matched_) score += 0.05 * static_cast<double>(best_hits_ - best_matched_);
  std::string snippet;
  for (const Shown& line : best_before_) snippet += Render(line) + "\n";
  snippet += Render(best_);
  for (const Shown& line : best_after_) snippet += "\n" + Render(line);
  // start_line is the best line's number, even when context lines come before it in the snippet.
  return SearchResult{.snippet = std::move(snippet), .start_line = best_.number, .score = score};
}

void SortResults(std::vector<SearchResult>& results) {
  std::stable_sort(results.begin(), results.end(), [](const SearchResult& a, const SearchResult& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.source_priority != b.source_priority) return a.source_priority > b.source_priority;
    // Equal sort keys arise for results such as two with empty keys; path, then start line,
    // ascending decide those.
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
  auto memory = SearchMemoryFile(files, terms, options);
  if (!memory.ok()) return memory.error();
  if (*memory) results.push_back(std::move(**memory));
  if (!archive_dir.empty()) {
    PLATFORM_RETURN_IF_ERROR(SearchArchive(files, archive_dir, terms, options, results));
  }
  SortResults(results);
  // A zero or negative max_results keeps no result.
  size_t keep = static_cast<size_t>(std::max<int64_t>(options.max_results, 0));
  if (results.size() > keep) results.resize(keep);
  return results;
}

std::string FormatResults(const std::vector<SearchResult>& results) {
  if (results.empty()) return "No memory matches found.";
  std::string out;
  for (const SearchResult& result : results) {
    char score[32];
    // printf rounding to two decimals: 0.125 prints as 0.12, 1.1 as 1.10.
    std::snprintf(score, sizeof score, "%.2f", result.score);
    out += "Source: " + result.path + "#" + std::to_string(result.start_line) + " (score=" + score + ")\n" +
           result.snippet + "\n\n";
  }
  // Trimming drops the blank line after the last block.
  return std::string(platform::text::TrimSpace(out));
}

bool IsNotExist(const platform::Error& error) {
  // Besides the not-found code, error texts are matched in lower case, so "File Not Found" counts
  // too.
  if (error.Is(platform::kNotFound)) return true;
  std::string text = platform::text::ToLower(error.text());
  return text.find("no such file or directory") != std::string::npos || text.find("not found") != std::string::npos ||
         text.find("does not exist") != std::string::npos;
}

}  // namespace kelvar::middleware::memory_tool
