// -----------------------------------------------------------------------------
// File: tools.h
// -----------------------------------------------------------------------------
//
// The five file tools of one step, each a typed tool definition over its
// argument record, answering through one provider scoped to the workspace.
// Every failure is the result's error text, "<tool>: ..." for a missing
// argument and "<tool> error: <cause>" for a refusal or failure of the
// provider, where <tool> is the configured name; no tool fails the step and
// none sets metadata. The context manager shortens long tool results later;
// the read and grep tools only keep a huge file from being loaded whole: the
// read tool reads at most kMaxReadBytes (past it only as far as a secret's
// longest form, so that the config's secrets are masked before the cut) and
// puts a note with the file's size in front of a cut content, saying when
// its count is of the masked text; the grep tool matches and keeps the lines
// of files read with those secrets masked, as many as fit in kMaxReadBytes
// (a line of 64 KiB or more as a piece around its match, with a note, and a
// matching binary file as "Binary file PATH matches"), and puts in front a
// note with the number of the others and one per file it could not search
// whole ("[not searched whole: PATH: why]"); with such files and no match it
// answers "(no matches found in what was searched)", never "(no matches
// found)".
// The edit tool refuses files above the provider's kMaxEditBytes.
//
// Example:
//
//   for (tool::DefinitionPtr def : MakeTools(WithDefaults(cfg), scoped_workspace))
//     registry.Replace(def);
//
// Definitions are immutable and may be invoked from several tool tasks at
// once; two writes of one file in a step reach the provider in no fixed order
// (the provider makes each one atomic).

#ifndef KELVAR_MIDDLEWARE_FILE_TOOL_TOOLS_H_
#define KELVAR_MIDDLEWARE_FILE_TOOL_TOOLS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fennix/fileprovider/file_provider.h"
#include "kelvar/middleware/file_tool/config.h"
#include "kelvar/tool/args.h"
#include "kelvar/tool/definition.h"

namespace kelvar::middleware::file_tool {

// The most of a file the read tool returns, and of matching lines the grep
// tool returns: the limit of every answer made of a file's text.
inline constexpr size_t kMaxReadBytes = fennix::fileprovider::kMaxShownBytes;

inline constexpr std::string_view kPathDescription = "File path (absolute or relative to the configured workspace).";
inline constexpr std::string_view kDirDescription = "Directory path. Empty means the workspace root.";

struct ReadArgs {
  std::string path;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(
        Field("Path", &ReadArgs::path, {.json = "path", .description = kPathDescription, .required = true}));
  }
};

struct WriteArgs {
  std::string path;
  std::string content;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(
        Field("Path", &WriteArgs::path, {.json = "path", .description = kPathDescription, .required = true}),
        Field("Content", &WriteArgs::content,
              {.json = "content", .description = "Content to write.", .required = true}));
  }
};

struct EditArgs {
  std::string path;
  std::string old_str;
  std::string new_str;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(
        Field("Path", &EditArgs::path, {.json = "path", .description = kPathDescription, .required = true}),
        Field("OldStr", &EditArgs::old_str,
              {.json = "old_str", .description = "The first matching string to replace.", .required = true}),
        Field("NewStr", &EditArgs::new_str,
              {.json = "new_str", .description = "Replacement string.", .required = true}));
  }
};

struct ListArgs {
  std::string dir;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(Field("Dir", &ListArgs::dir, {.json = "dir", .description = kDirDescription}));
  }
};

struct GrepArgs {
  std::string dir;
  std::string pattern;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(
        Field("Dir", &GrepArgs::dir, {.json = "dir", .description = kDirDescription}),
        Field("Pattern", &GrepArgs::pattern, {.json = "pattern", .description = "Regex pattern.", .required = true}));
  }
};

// The read, write, edit, list and grep tools, in that order, under the names
// and descriptions of `cfg` (defaults applied), answering through `files`.
std::vector<tool::DefinitionPtr> MakeTools(const Config& cfg,
                                           std::shared_ptr<const fennix::fileprovider::FileProvider> files);

// How a written or edited path is shown to the model: relative to the
// provider's "base_dir" when it lies below it, else absolute; the path as
// passed, cleaned, when the provider cannot resolve it. A name that begins
// with two dots (..notes) is shown absolute, since a relative form would read
// like a way out of the workspace.
std::string DisplayPath(const fennix::fileprovider::FileProvider* files, std::string_view path);

}  // namespace kelvar::middleware::file_tool

#endif  // KELVAR_MIDDLEWARE_FILE_TOOL_TOOLS_H_
