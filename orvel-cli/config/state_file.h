// -----------------------------------------------------------------------------
// File: state_file.h
// -----------------------------------------------------------------------------
//
// How orvel-cli writes the state files a person may keep in their dotfiles
// (config.json, auth.json): the whole new content replaces the file
// atomically, the file is left with mode 0600, and a symbolic link at its
// path (GNU stow links ~/.orvel-cli/config.json into a dotfiles folder)
// stays: the file it leads to is the one written and tightened
// (platform::fs::FileBehindLinks). Nothing but a regular file ever has its
// mode changed, so links that lead to a folder, or a folder at the path,
// fail the write with that folder as it was.
//
// Example:
//
//   auto lock = config::LockStateFile(path);       // makes the folder too
//   ...
//   auto written = config::ReplaceStateFile(path, text);
//   if (!written.ok()) return platform::Wrap("write auth file", written.error());
//
// The caller holds the file's lock (state_lock.h). Thread-safe otherwise.

#ifndef ORVEL_CLI_CONFIG_STATE_FILE_H_
#define ORVEL_CLI_CONFIG_STATE_FILE_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace orvel::config {

// Replaces the content of `file` (or of the file behind the links at
// `file`) with `data`, mode 0600: an existing regular file is tightened to
// 0600 before the new content is written, so the content never sits in a
// file others may read. The folder must exist. Errors: FileBehindLinks's
// (links that loop or lead to a folder), "chmod <file>: <cause>",
// AtomicReplace's; on failure the old file's content is unchanged.
platform::Status ReplaceStateFile(const std::string& file, std::string_view data);

}  // namespace orvel::config

#endif  // ORVEL_CLI_CONFIG_STATE_FILE_H_
