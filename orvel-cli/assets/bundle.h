// -----------------------------------------------------------------------------
// File: bundle.h
// -----------------------------------------------------------------------------
//
// The skill bundle that orvel-cli carries inside its executable: Markdown
// skills that teach a coding agent to use the tool, reference pages, and the
// two wrapper scripts. It comes in two variants, "codex" (written for the
// codex agent tool) and "default" (every other tool), with the same 29 files
// under the same paths; the variants differ only where a text names the
// agent tool.
//
// Example:
//
//   auto tree = assets::SkillVariant("codex");
//   if (!tree.ok()) return tree.error();
//   for (const assets::TreeEntry& e : tree->Entries()) ...   // lexical walk order
//   auto text = tree->ReadFile("chart-data/SKILL.md");
//
// A FileTree is an immutable value; it is safe to share between threads.

#ifndef ORVEL_CLI_ASSETS_BUNDLE_H_
#define ORVEL_CLI_ASSETS_BUNDLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace orvel::assets {

struct TreeEntry {
  std::string path;  // relative to the variant's root, "/"-separated
  bool is_dir = false;
  std::string data;  // file content; empty for a directory
};

// One variant of the bundle as a read-only file tree.
class FileTree {
 public:
  explicit FileTree(std::vector<TreeEntry> entries) : entries_(std::move(entries)) {}

  // Every directory and file below the root (the root itself left out), in
  // lexical walk order: the names of one directory in byte order, each
  // directory directly followed by its contents.
  const std::vector<TreeEntry>& Entries() const { return entries_; }

  // The content of the file at `path`; "open <path>: file does not exist"
  // (code platform::kNotFound) when there is none.
  platform::Result<std::string> ReadFile(std::string_view path) const;

 private:
  std::vector<TreeEntry> entries_;
};

// The variant `name`: the codex tree for "codex", the default tree for any
// other name.
platform::Result<FileTree> SkillVariant(std::string_view name);

}  // namespace orvel::assets

#endif  // ORVEL_CLI_ASSETS_BUNDLE_H_
