// -----------------------------------------------------------------------------
// File: guard.h
// -----------------------------------------------------------------------------
//
// The command guard: before any command starts, the working directory it asks
// for is resolved and kept inside the agent workspace, and the command text is
// screened against a built-in deny list of destructive or escalating commands,
// optional allow and deny patterns, and a scan of its words for paths that
// climb out of or lie outside the working directory. A refusal is one of a few
// fixed texts; nothing is run here.
//
// Example:
//
//   auto guard = Guard::Create(cfg);                  // fails on a bad pattern
//   auto cwd = guard->ResolveCwd(workspace, args.cwd);
//   if (!cwd.ok()) return "Command blocked by safety guard (" + cwd.error().text() + ")";
//   if (std::string refusal = guard->Check(command, *cwd); !refusal.empty()) return refusal;
//
// Patterns are RE2 (unanchored search, case-sensitive unless a pattern turns
// case folding on); commands are lower-cased before the pattern checks, so
// the built-in patterns are lower case. The deny patterns see the command
// as written (quoted text, comments and here-document bodies included) and
// with its quotes and backslash escapes removed: as bash removes them
// (QuoteRemoved), pairing quotes without regard to context (WithoutQuoting),
// and with no pairing at all (ReadWithoutContext, both ways of reading
// number escapes), so that quoting the shell throws away ("r''m -rf x",
// "k\ill 1", "r$''m -rf x", "$'\162m' -rf x") hides nothing, even behind a
// structure the pairing readings misplace (an arithmetic "<<" or a stray
// $'). The guard is advisory all the same: expansions ("r${x}m",
// "{rm,} -rf x") and the like still pass it.
//
// Immutable after Create: Check and ResolveCwd may run on any number of
// threads at once. The file system is read only to resolve symbolic links.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_GUARD_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_GUARD_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvar/middleware/shell_tool/config.h"
#include "platform/result.h"

namespace re2 {
class RE2;
}

namespace kelvar::middleware::shell_tool {

inline constexpr std::string_view kBlockedPrefix = "Command blocked by safety guard (";
inline constexpr std::string_view kDangerousRefusal = "Command blocked by safety guard (dangerous pattern detected)";
inline constexpr std::string_view kAllowlistRefusal = "Command blocked by safety guard (not in allowlist)";
inline constexpr std::string_view kTraversalRefusal = "Command blocked by safety guard (path traversal detected)";
inline constexpr std::string_view kOutsideRefusal = "Command blocked by safety guard (path outside working dir)";

using PatternList = std::vector<std::shared_ptr<const re2::RE2>>;

// Compiles `patterns` in order, each trimmed, blank ones skipped. A pattern
// that does not compile fails the list with the pattern quoted, ": " and the
// engine's error text.
platform::Result<PatternList> CompilePatterns(const std::vector<std::string>& patterns);

// The 36 built-in deny patterns, compiled once for the process.
const PatternList& DefaultDenyPatterns();

// Whether the lexical path from `base` to `target` stays below `base`
// (`base` itself included).
bool PathWithinBase(std::string_view base, std::string_view target);

// Whether any pattern finds a match in `path`; false for no patterns.
bool IsAllowedPath(std::string_view path, const PatternList& patterns);

// `path` with all its symbolic links resolved, or cleaned as it stands when
// that fails (for a path that does not exist, say).
std::string ResolveSymlinkBestEffort(std::string_view path);

class Guard {
 public:
  // Compiles the pattern settings of `cfg` (allow, custom allow, custom deny,
  // allowed absolute paths, in this order). Errors: "shelltool: invalid
  // allow_patterns: <pattern error>" and likewise for the other three keys.
  static platform::Result<Guard> Create(const Config& cfg);

  // The directory a command asked to run in (`requested`, relative to the
  // workspace or absolute; empty means the workspace), made absolute, each
  // existing folder on the way in the Unicode form it is stored in (NFC or
  // NFD, whichever was asked), and,
  // unless the workspace restriction is off, with its links resolved and
  // kept inside the workspace or one of the allowed absolute paths. Errors:
  // "working directory escaped workspace", or the current directory's error
  // when a path cannot be made absolute.
  platform::Result<std::string> ResolveCwd(std::string_view workspace, std::string_view requested) const;

  // The refusal text for `command` run in `cwd`, or "" when it may run.
  std::string Check(std::string_view command, std::string_view cwd) const;

 private:
  Guard() = default;
  // Whether a deny pattern matches the command (`lower` is the trimmed
  // command lower-cased) as written, or as the shell sees it once quotes
  // (ANSI-C and locale quotes included) and backslash escapes are gone.
  bool Denied(std::string_view trimmed, const std::string& lower) const;
  std::string ScanPaths(std::string_view command, std::string_view cwd) const;

  bool disable_workspace_restriction_ = false;
  PatternList deny_patterns_;
  PatternList allow_patterns_;
  PatternList custom_allow_patterns_;
  PatternList allowed_path_patterns_;
};

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_GUARD_H_
