// -----------------------------------------------------------------------------
// File: dir_walk.h
// -----------------------------------------------------------------------------
//
// Reading folders the way the provider reports them: entries sorted by name,
// trees visited depth first without following symbolic links.
//
// Example:
//
//   Status status = VisitTree("/w/src", [&](const WalkEntry& e) { paths.push_back(e.rel); });

#ifndef FENNIX_FILEPROVIDER_DIR_WALK_H_
#define FENNIX_FILEPROVIDER_DIR_WALK_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace fennix::fileprovider {

struct DirEntry {
  std::string name;  // as stored on disk
  mode_t type = 0;   // S_IFREG, S_IFDIR, S_IFLNK, ... (0 when unknown)
};

// The entries of `dir` other than "." and "..", sorted by name bytes. Fails
// with "open DIR: <os text>"; no partial list.
platform::Result<std::vector<DirEntry>> ReadDirSorted(const std::string& dir);

// One non-folder entry met by VisitTree.
struct WalkEntry {
  std::string path;  // root joined with the entry's names, as on disk
  std::string rel;   // relative to the root, as on disk; its own name for a root that is a file
  mode_t type = 0;   // file type bits as lstat reports them (stat for the root)
};

// A folder below the root that could not be read: its path relative to the
// root, as on disk, and the error ("open PATH: <os text>").
using UnreadableFn = std::function<void(const std::string& rel, const platform::Error& error)>;

// Visits every non-folder entry below `root` depth first, each folder's
// entries in name order, symbolic links below the root not followed (the
// root itself is: a link to a folder is visited as that folder); calls
// `on_entry` on the calling thread. A root that is not a folder (stat) is
// visited itself, under its own name (the last name of `root`), as its
// folder's visit would name it. A folder below the root that cannot be read is
// handed to `on_unreadable` and passed over when one is given; otherwise it
// stops the visit with its error. A root that cannot be read always does
// ("stat ROOT: ..." for a missing root or a dangling link).
platform::Status VisitTree(const std::string& root, const std::function<void(const WalkEntry&)>& on_entry,
                           const UnreadableFn& on_unreadable = nullptr);

}  // namespace fennix::fileprovider

#endif  // FENNIX_FILEPROVIDER_DIR_WALK_H_
