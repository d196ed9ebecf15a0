// -----------------------------------------------------------------------------
// File: subpath.h
// -----------------------------------------------------------------------------
//
// Checks a configured or requested relative path against the rules of the
// scoped provider without needing a folder: it must be relative and must not
// climb out of where it will be joined.
//
// Example:
//
//   auto rel = NormalizeRelativeSubpath("memory_get.path", args.path);
//   if (!rel.ok()) return rel.error();   // "memory_get.path escapes workspace: ../x"
//   if (rel->empty()) ...                 // "" or "." was given

#ifndef KELVAR_MEMORY_SUBPATH_H_
#define KELVAR_MEMORY_SUBPATH_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace kelvar::memory {

// `path` trimmed and cleaned, or "" for "", "." and what cleans to ".".
// Fails with "<label> must be relative: <path>" for a leading "/" and with
// "<label> escapes workspace: <path>" for ".." or a "../" prefix after
// cleaning (the path as passed).
platform::Result<std::string> NormalizeRelativeSubpath(std::string_view label, std::string_view path);

}  // namespace kelvar::memory

#endif  // KELVAR_MEMORY_SUBPATH_H_
