// -----------------------------------------------------------------------------
// File: permission_model.h
// -----------------------------------------------------------------------------
//
// Which paths a LocalFileProvider may read and write: a base folder against
// which relative paths are resolved, and lists of folders under which reading
// and writing are allowed (an empty list allows everything).
//
// A path is allowed when its text lies inside a listed folder *and* the place
// it really leads to (symbolic links resolved, see os_path.h) lies inside a
// listed folder as resolved the same way; a link that points out of the
// allowed folders is refused with the same message as a path outside them.
//
// Example:
//
//   PermissionModel model{"/w", {"/w"}, {"/w/out"}};
//   model.AbsPath("a/../b.txt");      // "/w/b.txt"
//   model.CheckWritable("/w/a.txt");  // "path not under any writable dir: /w/a.txt"
//
// A PermissionModel is a plain value; its operations only read it.

#ifndef FENNIX_FILEPROVIDER_PERMISSION_MODEL_H_
#define FENNIX_FILEPROVIDER_PERMISSION_MODEL_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace fennix::fileprovider {

struct PermissionModel {
  std::string base_dir;                    // relative paths are resolved against it
  std::vector<std::string> readable_dirs;  // empty: read anywhere
  std::vector<std::string> writable_dirs;  // empty: write anywhere

  // The cleaned absolute logical (NFC) form of `path`; a path not starting
  // with "/" (the empty path included) is taken relative to base_dir. A
  // leading "~" has no meaning. Never fails.
  std::string AbsPath(std::string_view path) const;

  // AbsPath without the NFC step: the cleaned absolute path with the bytes
  // the caller gave, under which a new file is created. AbsPath is its NFC.
  std::string WrittenPath(std::string_view path) const;

  // OK when the cleaned `path` may be read; else
  // "path not under any readable dir: PATH" (code kPermission).
  platform::Status CheckReadable(std::string_view path) const;
  // Likewise for writing: "path not under any writable dir: PATH".
  platform::Status CheckWritable(std::string_view path) const;

  // {"base_dir", "readable_dirs", "writable_dirs"}: the lists joined with
  // ", ", or base_dir for an empty list.
  std::map<std::string, std::string> GetPermissionInfo() const;
};

// Whether `target` lies inside `dir` (or is `dir`), judged on the text of both
// after cleaning and NFC: no file system access, links not resolved.
bool IsInside(std::string_view dir, std::string_view target);

}  // namespace fennix::fileprovider

#endif  // FENNIX_FILEPROVIDER_PERMISSION_MODEL_H_
