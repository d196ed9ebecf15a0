// -----------------------------------------------------------------------------
// File: tools.h
// -----------------------------------------------------------------------------
//
// The three memory tools of one step: write MEMORY.md as a whole, search the
// memory (and the session archive), and read a range of lines. Each is a typed
// tool definition over its argument record; its handler reports every failure
// as the result's error text, beginning with the tool's configured name, and
// never fails the step.
//
// Example:
//
//   auto scope = std::make_shared<const ToolScope>(ToolScope{.config = WithDefaults(cfg),
//                                                            .files = scoped_workspace,
//                                                            .archive_dir = ""});
//   for (tool::DefinitionPtr def : MakeTools(scope)) registry.Replace(def);
//
// Definitions are immutable and may be invoked from several tool tasks at
// once; they share the scope read-only. Concurrent writes of MEMORY.md are
// serialised by the provider, and a reader sees the old or the new content.

#ifndef KELVAR_MIDDLEWARE_MEMORY_TOOL_TOOLS_H_
#define KELVAR_MIDDLEWARE_MEMORY_TOOL_TOOLS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fennix/fileprovider/file_provider.h"
#include "kelvar/middleware/memory_tool/config.h"
#include "kelvar/tool/args.h"
#include "kelvar/tool/definition.h"

namespace kelvar::middleware::memory_tool {

struct WriteArgs {
  // Absent when the call has no "content" member (or it is null): such a call
  // is refused, so that a malformed call never wipes the memory.
  std::optional<std::string> content;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(Field(
        "Content", &WriteArgs::content,
        {.json = "content", .description = "Complete new content for MEMORY.md (full rewrite).", .required = true}));
  }
};

struct SearchArgs {
  std::string query;
  int64_t max_results = 0;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(Field("Query", &SearchArgs::query,
                              {.json = "query", .description = "Keywords to search for.", .required = true}),
                        Field("MaxResults", &SearchArgs::max_results,
                              {.json = "maxResults", .description = "Maximum number of results to return."}));
  }
};

struct GetArgs {
  std::string path;
  int64_t from = 0;
  int64_t lines = 0;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(
        Field("Path", &GetArgs::path,
              {.json = "path",
               .description = "File path to read. Always supports MEMORY.md. If archive history is enabled, "
                              "session/{session_id}/archive/YYYYMMDD.jsonl is also allowed.",
               .required = true}),
        Field("From", &GetArgs::from, {.json = "from", .description = "Starting line number (1-indexed, default 1)."}),
        Field("Lines", &GetArgs::lines,
              {.json = "lines", .description = "Number of lines/messages to read (default all remaining lines)."}));
  }
};

// What the tools of one step work on.
struct ToolScope {
  Config config;  // with defaults applied (WithDefaults)
  // A provider scoped to the agent workspace; every path below is relative
  // to it.
  std::shared_ptr<const fennix::fileprovider::FileProvider> files;
  // The session archive, session/<session id>/archive; empty when the archive
  // is not included.
  std::string archive_dir;
};

// The write, search and get tools, in that order, under the configured names
// and descriptions. The definitions share `scope`.
std::vector<tool::DefinitionPtr> MakeTools(const std::shared_ptr<const ToolScope>& scope);

}  // namespace kelvar::middleware::memory_tool

#endif  // KELVAR_MIDDLEWARE_MEMORY_TOOL_TOOLS_H_
