// -----------------------------------------------------------------------------
// File: config.h
// -----------------------------------------------------------------------------
//
// Settings of the memory tools: the workspace provider, the names and
// descriptions the three tools are offered under, how many search results to
// give, how much context around a hit, and whether the session archive is
// searchable and readable. A blank text or a number below 1 means the default.
//
// Example:
//
//   Config cfg{.provider = workspace_files, .include_archive_history = true};
//   Config effective = WithDefaults(cfg);   // names "memory_write", ...
//
// Plain values; no locks.

#ifndef KELVAR_MIDDLEWARE_MEMORY_TOOL_CONFIG_H_
#define KELVAR_MIDDLEWARE_MEMORY_TOOL_CONFIG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fennix/fileprovider/file_provider.h"
#include "platform/text/known_secrets.h"

namespace kelvar::middleware::memory_tool {

// The memory file, relative to the agent workspace.
inline constexpr std::string_view kMemoryFile = "MEMORY.md";

// Settings keys (YAML and JSON) in the comments.
struct Config {
  // Required; not serialised.
  std::shared_ptr<const fennix::fileprovider::FileProvider> provider{};
  std::string write_tool_name{};         // "write_tool_name": default "memory_write"
  std::string search_tool_name{};        // "search_tool_name": default "memory_search"
  std::string get_tool_name{};           // "get_tool_name": default "memory_get"
  std::string write_description{};       // "write_description"
  std::string search_description{};      // "search_description" (default depends on the archive)
  std::string get_description{};         // "get_description" (default depends on the archive)
  int64_t default_max_results = 0;       // "default_max_results": default 6
  int64_t context_lines = 0;             // "context_lines": default 1
  bool include_archive_history = false;  // "include_archive_history"

  // Not a setting: the secrets masked in what memory_get and memory_search
  // show, before they cut a long line or range, so that a cut never leaves
  // the start of one in clear; none when null.
  std::shared_ptr<const platform::text::KnownSecrets> output_secrets{};
};

// `cfg` with every blank text and every number below 1 replaced by its
// default; non-blank texts are kept as given (untrimmed).
Config WithDefaults(Config cfg);

}  // namespace kelvar::middleware::memory_tool

#endif  // KELVAR_MIDDLEWARE_MEMORY_TOOL_CONFIG_H_
