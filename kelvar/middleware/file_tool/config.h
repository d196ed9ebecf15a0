// -----------------------------------------------------------------------------
// File: config.h
// -----------------------------------------------------------------------------
//
// Settings of the file tools: the workspace provider and the names and
// descriptions the five tools are offered under. A text that is blank after
// trimming takes its default; any other text is used exactly as given.
//
// Example:
//
//   Config effective = WithDefaults(Config{.provider = workspace_files});
//   effective.read_tool_name;   // "file_read"
//
// Plain values; no locks.

#ifndef KELVAR_MIDDLEWARE_FILE_TOOL_CONFIG_H_
#define KELVAR_MIDDLEWARE_FILE_TOOL_CONFIG_H_

#include <memory>
#include <string>

#include "fennix/fileprovider/file_provider.h"
#include "platform/text/known_secrets.h"

namespace kelvar::middleware::file_tool {

// Settings keys (YAML and JSON) in the comments.
struct Config {
  // Required; not serialised.
  std::shared_ptr<const fennix::fileprovider::FileProvider> provider{};
  std::string read_tool_name{};     // "read_tool_name": default "file_read"
  std::string write_tool_name{};    // "write_tool_name": default "file_write"
  std::string edit_tool_name{};     // "edit_tool_name": default "file_edit"
  std::string list_tool_name{};     // "list_tool_name": default "file_list"
  std::string grep_tool_name{};     // "grep_tool_name": default "file_grep"
  std::string read_description{};   // "read_description"
  std::string write_description{};  // "write_description"
  std::string edit_description{};   // "edit_description"
  std::string list_description{};   // "list_description"
  std::string grep_description{};   // "grep_description"

  // Not a setting: the secrets masked in what the read and grep tools show
  // before they cut it to kMaxReadBytes, so that a cut never leaves the
  // start of one in clear; none when null.
  std::shared_ptr<const platform::text::KnownSecrets> output_secrets{};
};

// `cfg` with every blank name and description replaced by its default.
Config WithDefaults(Config cfg);

}  // namespace kelvar::middleware::file_tool

#endif  // KELVAR_MIDDLEWARE_FILE_TOOL_CONFIG_H_
