/*
 * Builds the write, search and get memory tools over one shared ToolScope: its config names them
 * and sets search defaults, its file provider reads and writes, and its archive folder bounds
 * which transcripts get may read. Each handler puts its failures into the result's error text,
 * prefixed with the tool's configured name, and returns that result rather than failing the call.
 */
#include "kelvar/middleware/memory_tool/tools.h"

#include <utility>

#include "kelvar/memory/subpath.h"
#include "kelvar/middleware/memory_tool/line_range.h"
#include "kelvar/middleware/memory_tool/masked_lines.h"
#include "kelvar/middleware/memory_tool/readable_lines.h"
#include "kelvar/middleware/memory_tool/search.h"
#include "kelvar/tool/func_definition.h"
#include "kelvar/tool/result.h"
#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::memory_tool {
namespace {

using platform::Result;
using platform::cancel::Context;
using ScopePtr = std::shared_ptr<const ToolScope>;

core::ToolResult InvokeWrite(const ToolScope& scope, const tool::Request& request, const WriteArgs& args) {
  const std::string& name = scope.config.write_tool_name;
  core::ToolResult result = tool::MakeResult(&request, name);
  if (!args.content) {
    result.error = name + ": content is required";
    return result;
  }
  // Replaces MEMORY.md whole with the given content; an empty string is accepted, only absent
  // content is refused.
  if (platform::Status st = scope.files->Write(kMemoryFile, *args.content); !st.ok()) {
    result.error = name + " error: " + st.error().text();
    return result;
  }
  result.result = "memory updated";
  return result;
}

core::ToolResult InvokeSearch(const ToolScope& scope, const tool::Request& request, const SearchArgs& args) {
  const std::string& name = scope.config.search_tool_name;
  core::ToolResult result = tool::MakeResult(&request, name);
  std::string_view query = platform::text::TrimSpace(args.query);
  if (query.empty()) {
    result.error = name + ": query is required";
    return result;
  }
  // A max_results below 1 falls back to the configured default.
  SearchOptions options{.max_results = args.max_results < 1 ? scope.config.default_max_results : args.max_results,
                        .context_lines = scope.config.context_lines,
                        .secrets = scope.config.output_secrets.get()};
  // The trimmed query is tokenized; context size and secret masking come only from config.
  auto found = SearchMemory(*scope.files, scope.archive_dir, TokenizeTerms(query), options);
  if (!found.ok()) {
    result.error = name + " error: " + found.error().text();
    return result;
  }
  result.result = FormatResults(*found);
  return result;
}

// Whether the cleaned `path` is `dir` itself or lies below it.
bool PathWithin(std::string_view dir, std::string_view path) {
  auto rel = platform::fs::Rel(platform::fs::Clean(dir), platform::fs::Clean(path));
  if (!rel.ok()) return false;
  // Rel gives "." for the folder itself and a path starting with ".." outside it:
  // "session/s1/archived" against folder "session/s1/archive" gives "../archived" and is refused.
  return *rel == "." || (*rel != ".." && !rel->starts_with("../"));
}

Result<std::string> ReadRange(const ToolScope& scope, const GetArgs& args) {
  const std::string& name = scope.config.get_tool_name;
  // Errors name the argument as "<get tool name>.path".
  auto normalized = memory::NormalizeRelativeSubpath(name + ".path", args.path);
  if (!normalized.ok()) return normalized.error();
  if (normalized->empty()) return platform::Error("path is required");
  std::string path = platform::fs::Clean(*normalized);
  bool is_memory = path == kMemoryFile;
  // Only MEMORY.md or a path within the archive folder may be read; without an archive folder only
  // MEMORY.md is allowed.
  if (!is_memory && (scope.archive_dir.empty() || !PathWithin(scope.archive_dir, path))) {
    std::string allowed(kMemoryFile);
    if (!scope.archive_dir.empty()) allowed += " or under " + scope.archive_dir + "/";
    return platform::Error("path must be " + allowed);
  }
  LineRange range(args.from, args.lines, fennix::fileprovider::kMaxShownBytes);
  LineSource source = FileSource(*scope.files, path);
  const platform::text::KnownSecrets* secrets = scope.config.output_secrets.get();
  // MEMORY.md is read as markdown lines, anything else as archive lines, with secrets masked
  // before LineRange keeps them.
  platform::Status read = VisitMasked(is_memory ? &VisitMarkdownLines : &VisitArchiveLines, source, range, secrets);
  if (!read.ok()) return read.error();
  return range.Render(path);
}

core::ToolResult InvokeGet(const ToolScope& scope, const tool::Request& request, const GetArgs& args) {
  const std::string& name = scope.config.get_tool_name;
  core::ToolResult result = tool::MakeResult(&request, name);
  auto text = ReadRange(scope, args);
  if (!text.ok()) {
    result.error = name + ": " + text.error().text();
    return result;
  }
  result.result = std::move(*text);
  return result;
}

// A typed definition whose handler runs `invoke` on the shared scope.
template <typename Args>
tool::DefinitionPtr Define(const ScopePtr& scope, const std::string& name, const std::string& description,
                           core::ToolResult (*invoke)(const ToolScope&, const tool::Request&, const Args&)) {
  return tool::DefinitionOrDie<Args>(
      name, description,
      [scope, invoke](const Context&, const tool::Request& request, const Args& args) -> Result<core::ToolResult> {
        return invoke(*scope, request, args);
      });
}

}  // namespace

std::vector<tool::DefinitionPtr> MakeTools(const std::shared_ptr<const ToolScope>& scope) {
  const Config& cfg = scope->config;
  // Names and descriptions come from config, in the order write, search, get.
  return {Define<WriteArgs>(scope, cfg.write_tool_name, cfg.write_description, &InvokeWrite),
          Define<SearchArgs>(scope, cfg.search_tool_name, cfg.search_description, &InvokeSearch),
          Define<GetArgs>(scope, cfg.get_tool_name, cfg.get_description, &InvokeGet)};
}

}  // namespace kelvar::middleware::memory_tool
