// -----------------------------------------------------------------------------
// File: search.h
// -----------------------------------------------------------------------------
//
// Keyword search over the agent's memory: MEMORY.md and, when enabled, the
// session's archived transcripts. Each source gives at most one result, its
// best matching line with a few lines of context around it; results are
// ranked by how many query terms the line holds and how often.
//
// Example:
//
//   auto results = SearchMemory(*scoped, archive_dir, TokenizeTerms("Beta gamma"), {.max_results = 6});
//   if (!results.ok()) return results.error();
//   std::string answer = FormatResults(*results);   // "Source: MEMORY.md#2 (score=1.00)\n..."
//
// Pure functions over a file provider (which is thread-safe); no state.

#ifndef KELVAR_MIDDLEWARE_MEMORY_TOOL_SEARCH_H_
#define KELVAR_MIDDLEWARE_MEMORY_TOOL_SEARCH_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fennix/fileprovider/file_provider.h"
#include "kelvar/middleware/memory_tool/readable_lines.h"
#include "platform/result.h"
#include "platform/text/known_secrets.h"

namespace kelvar::middleware::memory_tool {

struct SearchResult {
  std::string path{};      // "MEMORY.md" or the archive file's path
  std::string snippet{};   // the best line with its context, joined by line feeds
  int64_t start_line = 0;  // the best line's number
  double score = 0;
  int source_priority = 0;  // 2 for MEMORY.md, 1 for archive files
  std::string sort_key{};   // empty for MEMORY.md, the path for archive files
};

// The query in lower case, split at white space, each term once in the order
// of first appearance.
std::vector<std::string> TokenizeTerms(std::string_view query);

// Finds the best line of one source as its lines are visited, holding only
// the lines of a snippet: the best line holds the most distinct terms, then
// the most occurrences, then comes first. Terms are counted in the whole
// searchable text, however long; a snippet line shows at most its share of
// kMaxShownBytes (the snippet's lines together stay within it), a cut one
// ending in " ...[line cut]".
class BestLineFinder final : public LineVisitor {
 public:
  // `terms`: lower case, not blank.
  BestLineFinder(std::vector<std::string> terms, int64_t context_lines);

  void Begin(int64_t number) override;
  bool Piece(std::string_view display, std::string_view searchable) override;  // always true
  bool End() override;                                                         // always true

  // The best line with `context_lines` lines on each side (cut at the ends
  // of the source), or nullopt when no line holds any term (or there are no
  // terms). Path, priority and sort key are left for the caller.
  std::optional<SearchResult> Result() const;

 private:
  // A line as a snippet shows it.
  struct Shown {
    int64_t number = 0;
    std::string text{};
    bool cut = false;
  };

  void Count(std::string_view searchable);
  std::string Render(const Shown& line) const;

  const std::vector<std::string> terms_;
  const size_t context_;
  const size_t line_bytes_;  // the most of a line a snippet shows

  // The line being visited: what it shows; per term, its occurrences so far
  // and the lower-cased bytes at its end where an occurrence may still begin.
  Shown current_{};
  std::vector<int64_t> counts_;
  std::vector<std::string> tails_;
  std::deque<Shown> before_;  // the lines before the current one, context_ at most

  bool found_ = false;
  int64_t best_matched_ = 0;
  int64_t best_hits_ = 0;
  std::vector<Shown> best_before_;
  Shown best_{};
  std::vector<Shown> best_after_;
};

// Orders results (stably): higher score, then higher source priority, then
// for equal sort keys by path and start line ascending, else the greater sort
// key first (the newer archive day).
void SortResults(std::vector<SearchResult>& results);

struct SearchOptions {
  int64_t max_results = 6;    // results kept after sorting
  int64_t context_lines = 1;  // lines on each side of the best line
  // Masked in the snippets' lines before they are cut (masked_lines.h);
  // none when null. Must outlive the search.
  const platform::text::KnownSecrets* secrets = nullptr;
};

// Searches MEMORY.md and, when `archive_dir` is not empty, every ".jsonl" file
// below it (newest name first), through `files` (a provider scoped to the
// workspace). Each file is read as it is searched, never held whole. A
// missing memory file, archive folder or archive file is no error; other read
// or listing errors fail the search, as does an archive line that is not a
// message ("<path>: parse archive line <n>: <cause>").
platform::Result<std::vector<SearchResult>> SearchMemory(const fennix::fileprovider::FileProvider& files,
                                                         std::string_view archive_dir,
                                                         const std::vector<std::string>& terms,
                                                         const SearchOptions& options);

// "No memory matches found." for no result, else one block
// "Source: <path>#<line> (score=<2 decimals>)\n<snippet>" per result,
// separated by a blank line.
std::string FormatResults(const std::vector<SearchResult>& results);

// Whether `error` means that the file or folder does not exist: the
// not-found code, or a text (any case) holding "no such file or directory",
// "not found" or "does not exist".
bool IsNotExist(const platform::Error& error);

}  // namespace kelvar::middleware::memory_tool

#endif  // KELVAR_MIDDLEWARE_MEMORY_TOOL_SEARCH_H_
