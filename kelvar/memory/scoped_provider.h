// -----------------------------------------------------------------------------
// File: scoped_provider.h
// -----------------------------------------------------------------------------
//
// A file provider confined to one folder: it takes only relative paths that
// stay inside that folder and hands them, joined to the folder, to a base
// provider, whose own permission checks then apply as well. Tools get one per
// step over the run's workspace, so a model's path can never leave it.
//
// Path rules (the directory argument of List, ListWithInfo, Walk and Grep
// included), after trimming blanks:
//   ""  and "."           the folder itself
//   "/etc/passwd"         "absolute paths are not allowed inside workspace: /etc/passwd"
//   "../x", "a/../../x"   "path escapes workspace: ../x" (the path as passed)
//   "a/../b.txt"          <folder>/b.txt
//
// Example:
//
//   auto scoped = MakeFileProvider(workspace_files, "/w");
//   if (!scoped.ok()) return scoped.error();
//   auto text = (*scoped)->Read("notes/a.txt");   // reads /w/notes/a.txt
//
// Thread safety: immutable; as safe as the base provider.

#ifndef KELVAR_MEMORY_SCOPED_PROVIDER_H_
#define KELVAR_MEMORY_SCOPED_PROVIDER_H_

#include <memory>
#include <string>
#include <string_view>

#include "fennix/fileprovider/file_provider.h"
#include "platform/result.h"

namespace kelvar::memory {

using fennix::fileprovider::FileProvider;

// A provider scoped to `scope_dir` (trimmed and cleaned) over `base`, which it
// shares. Fails with "scoped provider: base provider is required" and
// "scoped provider: scope dir is required" (a blank folder).
platform::Result<std::shared_ptr<const FileProvider>> MakeFileProvider(std::shared_ptr<const FileProvider> base,
                                                                       std::string_view scope_dir);

}  // namespace kelvar::memory

#endif  // KELVAR_MEMORY_SCOPED_PROVIDER_H_
