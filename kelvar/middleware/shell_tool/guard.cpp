/*
 * Builds the command guard from the settings and runs it. Create compiles each pattern setting
 * into a list of shared RE2 objects; the deny list is the built-in patterns (unless disabled)
 * followed by the custom deny patterns. Check screens a command in a fixed order: the deny
 * patterns (skipped when a custom allow pattern matches), then the allowlist, then a scan of its
 * words for paths (skipped when the workspace restriction is off). It returns the first refusal
 * text, or "" when nothing refuses. ResolveCwd separately turns the requested directory into an
 * absolute, link-resolved path kept under the workspace.
 */
#include "kelvar/middleware/shell_tool/guard.h"

#include <re2/re2.h>

#include <array>
#include <utility>

#include "fennix/fileprovider/os_path.h"
#include "kelvar/middleware/shell_tool/bash_quoting.h"
#include "kelvar/middleware/shell_tool/shell_words.h"
#include "platform/fs/path.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::shell_tool {
namespace {

using platform::Error;
using platform::Result;
using platform::text::TrimSpace;

// DefaultDenyPatterns compiles these in order, and the header gives their number as 36, so the
// array length must equal the entry count. Example: "rm -rfv build" passes the first pattern,
// because after one or two of r/f the \b needs a word edge and "v" follows.
constexpr std::array<const char*, 36> kDefaultDenyPatterns = {
    R"(\brm\s+-[rf]{1,2}\b)",
    R"(\bdel\s+/[fq]\b)",
    R"(\brmdir\s+/s\b)",
    R"((^|[^-\w])\b(format|mkfs|diskpart)\b\s)",
    R"(\bdd\s+if=)",
    R"(>\s*/dev/(sd[a-z]|hd[a-z]|vd[a-z]|xvd[a-z]|nvme\d|mmcblk\d|loop\d|dm-\d|md\d|sr\d|nbd\d))",
    R"(\b(shutdown|reboot|poweroff)\b)",
    R"(:\(\)\s*\{.*\};\s*:)",
    R"(\|\s*sh\b)",
    R"(\|\s*bash\b)",
    R"(;\s*rm\s+-[rf])",
    R"(&&\s*rm\s+-[rf])",
    R"(\|\|\s*rm\s+-[rf])",
    R"(\$\(\s*cat\s+)",
    R"(\$\(\s*curl\s+)",
    R"(\$\(\s*wget\s+)",
    R"(\bcurl\b.*\|\s*(sh|bash))",
    R"(\bwget\b.*\|\s*(sh|bash))",
    R"(\bsudo\b)",
    R"(\bchmod\s+[0-7]{3,4}\b)",
    R"(\bchown\b)",
    R"(\bpkill\b)",
    R"(\bkillall\b)",
    R"(\bkill\b)",
    R"(\bnpm\s+install\s+-g\b)",
    R"(\bpip\s+install\s+--user\b)",
    R"(\bapt\s+(install|remove|purge)\b)",
    R"(\byum\s+(install|remove)\b)",
    R"(\bdnf\s+(install|remove)\b)",
    R"(\bdocker\s+run\b)",
    R"(\bdocker\s+exec\b)",
    R"(\bgit\s+push\b)",
    R"(\bgit\s+force\b)",
    R"(\bssh\b.*@)",
    R"(\beval\b)",
    R"(\bsource\s+.*\.sh\b)",
};

// Paths of devices that commands may name although they lie outside the
// working directory.
constexpr std::array<std::string_view, 7> kAllowedDevicePaths = {
    "/dev/null", "/dev/zero", "/dev/random", "/dev/urandom", "/dev/stdin", "/dev/stdout", "/dev/stderr",
};

// PartialMatch searches anywhere in `text`. The first match ends the loop, and an empty list gives
// false.
bool MatchesAny(std::string_view text, const PatternList& patterns) {
  for (const auto& re : patterns) {
    if (RE2::PartialMatch(text, *re)) return true;
  }
  return false;
}

// Prefixes the engine's error with the settings key, giving e.g. "shelltool: invalid
// allow_patterns: \"(\": …".
Result<PatternList> CompileSetting(const std::vector<std::string>& patterns, std::string_view key) {
  auto compiled = CompilePatterns(patterns);
  if (!compiled.ok()) return platform::Wrap("shelltool: invalid " + std::string(key), compiled.error());
  return compiled;
}

// An absolute path of a word: cleaned, or a drive path taken against our
// current directory.
Result<std::string> AbsoluteWordPath(const std::string& word) {
  if (platform::fs::IsAbs(word)) return platform::fs::Clean(word);
  return platform::fs::Abs(word);
}

}  // namespace

Result<PatternList> CompilePatterns(const std::vector<std::string>& patterns) {
  PatternList out;
  RE2::Options options;
  // A bad pattern is reported only through the returned error, not logged by RE2 as well.
  options.set_log_errors(false);
  for (const std::string& raw : patterns) {
    std::string_view pattern = TrimSpace(raw);
    // A list of only blanks compiles to an empty list; for allow_patterns that means no allowlist
    // at all, since Check skips an empty one.
    if (pattern.empty()) continue;
    auto re = std::make_shared<const RE2>(pattern, options);
    if (!re->ok()) {
      return Error(platform::text::Quote(pattern) + ": " + re->error(), platform::kInvalidArgument);
    }
    out.push_back(std::move(re));
  }
  return out;
}

const PatternList& DefaultDenyPatterns() {
  // Built on first call (function-local statics initialise once, even across threads) and never
  // freed, so the returned reference stays valid until the process ends. These use RE2's default,
  // case-sensitive options.
  static const PatternList* const compiled = [] {
    auto* list = new PatternList;
    for (const char* pattern : kDefaultDenyPatterns) list->push_back(std::make_shared<const RE2>(pattern));
    return list;
  }();
  return *compiled;
}

bool PathWithinBase(std::string_view base, std::string_view target) {
  // Purely lexical. For base /a/b, target /a/bc gives "../bc" (outside), while /a/b/..c gives
  // "..c" (inside), since only ".." or a leading "../" climbs. A relative target makes Rel fail,
  // which counts as outside.
  auto rel = platform::fs::Rel(base, target);
  if (!rel.ok()) return false;
  if (*rel == ".") return true;
  return *rel != ".." && !rel->starts_with("../");
}

bool IsAllowedPath(std::string_view path, const PatternList& patterns) { return MatchesAny(path, patterns); }

std::string ResolveSymlinkBestEffort(std::string_view path) {
  auto resolved = platform::fs::EvalSymlinks(path);
  // A path that cannot be resolved, such as one that does not exist yet, is judged by its cleaned
  // text alone.
  return resolved.ok() ? *resolved : platform::fs::Clean(path);
}

Result<Guard> Guard::Create(const Config& cfg) {
  Guard guard;
  guard.disable_workspace_restriction_ = cfg.disable_workspace_restriction;
  // Settings compile in this order and the first bad one is the error returned.
  auto allow = CompileSetting(cfg.allow_patterns, "allow_patterns");
  if (!allow.ok()) return allow.error();
  auto custom_allow = CompileSetting(cfg.custom_allow_patterns, "custom_allow_patterns");
  if (!custom_allow.ok()) return custom_allow.error();
  auto custom_deny = CompileSetting(cfg.custom_deny_patterns, "custom_deny_patterns");
  if (!custom_deny.ok()) return custom_deny.error();
  auto allowed_paths = CompileSetting(cfg.allowed_absolute_path_patterns, "allowed_absolute_path_patterns");
  if (!allowed_paths.ok()) return allowed_paths.error();

  // Disabling drops only the built-in list; custom deny patterns are appended either way, sharing
  // the compiled objects.
  if (!cfg.disable_deny_patterns) guard.deny_patterns_ = DefaultDenyPatterns();
  guard.deny_patterns_.insert(guard.deny_patterns_.end(), custom_deny->begin(), custom_deny->end());
  guard.allow_patterns_ = std::move(*allow);
  guard.custom_allow_patterns_ = std::move(*custom_allow);
  guard.allowed_path_patterns_ = std::move(*allowed_paths);
  return guard;
}

Result<std::string> Guard::ResolveCwd(std::string_view workspace, std::string_view requested) const {
  auto base = platform::fs::Abs(TrimSpace(workspace));
  if (!base.ok()) return base.error();
  std::string_view wanted = TrimSpace(requested);
  // " sub " is trimmed and joined to the workspace; an absolute request is cleaned as it stands.
  std::string target = wanted.empty()            ? *base
                       : wanted.starts_with("/") ? platform::fs::Clean(wanted)
                                                 : platform::fs::Join({*base, wanted});
  auto absolute = platform::fs::Abs(target);
  if (!absolute.ok()) return absolute.error();
  // A folder stored in the other Unicode form is the one asked for, as the
  // file tools find it.
  *absolute = fennix::fileprovider::ToOsPath(*absolute);
  // With the restriction off, links are not resolved and any directory is accepted.
  if (disable_workspace_restriction_) return absolute;

  // Both sides are resolved, so a link inside the workspace that points out (etc-link to /etc) is
  // caught, and a workspace path that itself passes through a link still compares like with like.
  std::string resolved = ResolveSymlinkBestEffort(*absolute);
  std::string resolved_base = ResolveSymlinkBestEffort(*base);
  // The resolved path is returned, not the one asked for.
  if (IsAllowedPath(resolved, allowed_path_patterns_) || PathWithinBase(resolved_base, resolved)) return resolved;
  return Error("working directory escaped workspace", platform::kPermission);
}

std::string Guard::Check(std::string_view command, std::string_view cwd) const {
  std::string_view trimmed = TrimSpace(command);
  // Lower-cased once, so custom allow, deny and allow patterns all see the lower-case form.
  std::string lower = platform::text::ToLower(trimmed);
  // A custom allow match skips only the deny list; the allowlist and the path scan still apply.
  if (!MatchesAny(lower, custom_allow_patterns_) && Denied(trimmed, lower)) return std::string(kDangerousRefusal);
  if (!allow_patterns_.empty() && !MatchesAny(lower, allow_patterns_)) return std::string(kAllowlistRefusal);
  if (disable_workspace_restriction_) return "";
  return ScanPaths(trimmed, cwd);
}

bool Guard::Denied(std::string_view trimmed, const std::string& lower) const {
  if (MatchesAny(lower, deny_patterns_)) return true;
  // Quotes and backslashes that the shell throws away must not hide a
  // command from the patterns: "r''m -rf x" and "r$''m -rf x" run rm all
  // the same. Both readings are lower-cased after the quotes are gone, as
  // what $'\x52M' decodes to is text like any other.
  if (trimmed.find_first_of("'\"\\") == std::string_view::npos) return false;
  // Both readings follow quotes, and a structure either misplaces (an
  // arithmetic "<<" taken for a here-document, a stray $') makes the rest
  // look quoted: the readings without context are tried always, rather than
  // trusting the guard to know when it has lost its place.
  auto denied = [&](const std::string& reading) {
    return MatchesAny(platform::text::ToLower(reading), deny_patterns_);
  };
  // A match in any one reading refuses. Because the text as written was checked first, a reading
  // that loses its place can only add refusals, never remove one.
  return denied(WithoutQuoting(trimmed)) || denied(QuoteRemoved(trimmed)) ||
         denied(ReadWithoutContext(trimmed, NumberEscapes::kDropped)) ||
         denied(ReadWithoutContext(trimmed, NumberEscapes::kDecoded));
}

std::string Guard::ScanPaths(std::string_view command, std::string_view cwd) const {
  auto absolute_cwd = platform::fs::Abs(cwd);
  // If cwd cannot be made absolute, it is resolved as given.
  std::string base = ResolveSymlinkBestEffort(absolute_cwd.ok() ? *absolute_cwd : std::string(cwd));
  for (const std::string& word : ShellPathTokens(command)) {
    // Traversal is tested before the absolute check, so a relative word such as "../secret.txt"
    // refuses too. A bare ".." is not a traversal word, so "cd .." passes.
    if (IsPathTraversalToken(word)) return std::string(kTraversalRefusal);
    if (!IsAbsoluteShellPath(word)) continue;
    auto path = AbsoluteWordPath(TrimShellPathToken(word));
    // A word that cannot be made absolute is skipped rather than refused.
    if (!path.ok()) continue;
    std::string resolved = ResolveSymlinkBestEffort(*path);
    bool device = false;
    // The comparison uses the resolved path, so a workspace link named like a device that points
    // to /etc/passwd is judged by its target.
    for (std::string_view allowed : kAllowedDevicePaths) device = device || resolved == allowed;
    if (device || IsAllowedPath(resolved, allowed_path_patterns_) || PathWithinBase(base, resolved)) continue;
    return std::string(kOutsideRefusal);
  }
  return "";
}

}  // namespace kelvar::middleware::shell_tool
