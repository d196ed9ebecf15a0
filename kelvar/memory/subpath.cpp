/*
 * Trims the path, rejects a leading "/", cleans it with platform::fs::Clean, then rejects any
 * result that climbs above its start. An empty result means "the starting folder itself".
 */
#include "kelvar/memory/subpath.h"

#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace kelvar::memory {

platform::Result<std::string> NormalizeRelativeSubpath(std::string_view label, std::string_view path) {
  std::string_view trimmed = platform::text::TrimSpace(path);
  if (trimmed.empty() || trimmed == ".") return std::string();
  if (trimmed.starts_with('/')) {
    return platform::Error(std::string(label) + " must be relative: " + std::string(path), platform::kInvalidArgument);
  }
  std::string cleaned = platform::fs::Clean(trimmed);
  if (cleaned == ".") return std::string();
  // This check runs after cleaning, so "a/../../x" is caught while "a/.." (cleans to ".") returns
  // empty. Testing for a "../" prefix rather than ".." lets names like "..foo" through.
  if (cleaned == ".." || cleaned.starts_with("../")) {
    return platform::Error(std::string(label) + " escapes workspace: " + std::string(path), platform::kInvalidArgument);
  }
  return cleaned;
}

}  // namespace kelvar::memory
