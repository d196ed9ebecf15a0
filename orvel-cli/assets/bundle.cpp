/*
 * Builds each variant of the embedded skill bundle as an in-memory file tree. SkillVariant splits
 * every embedded file's "/"-separated path into a tree of Node maps. Walk then flattens that tree
 * depth-first in map key order, passing each file's bytes through RenderVariant for the chosen
 * variant. FileTree::ReadFile answers lookups by scanning the flattened entries. Nodes point into
 * the static embedded file table and do not own the file records.
 */
#include "orvel-cli/assets/bundle.h"

#include <map>
#include <memory>

#include "orvel-cli/assets/internal/embedded.h"

namespace orvel::assets {
namespace {

// The source texts carry the variant differences themselves: "{{AI}}" stands
// for the agent tool's --ai value, and a line that starts with "@codex "
// belongs to the codex variant only (the front matter's short description).
constexpr std::string_view kAIPlaceholder = "{{AI}}";
constexpr std::string_view kCodexLine = "@codex ";

// Copies the source line by line, keeping each newline. For the default variant it drops "@codex "
// lines; for codex it strips only that prefix. It then replaces placeholders: "@codex x\n{{AI}}"
// gives "x\ncodex" for codex and "<your-ai-type>" for default.
std::string RenderVariant(std::string_view source, bool codex) {
  std::string out;
  out.reserve(source.size());
  size_t pos = 0;
  while (pos < source.size()) {
    size_t end = source.find('\n', pos);
    // A final line without a newline runs to the end of the source, which also ends the loop.
    size_t next = end == std::string_view::npos ? source.size() : end + 1;
    std::string_view line = source.substr(pos, next - pos);
    pos = next;
    if (line.starts_with(kCodexLine)) {
      if (!codex) continue;
      line.remove_prefix(kCodexLine.size());
    }
    out.append(line);
  }
  const std::string ai = codex ? "codex" : "<your-ai-type>";
  // Searching resumes after the inserted text, so a replacement is never scanned again.
  for (size_t at = out.find(kAIPlaceholder); at != std::string::npos; at = out.find(kAIPlaceholder, at + ai.size())) {
    out.replace(at, kAIPlaceholder.size(), ai);
  }
  return out;
}

// A directory of the tree while it is built: children by name.
struct Node {
  std::map<std::string, std::unique_ptr<Node>> children;
  // Non-null marks a leaf; Walk then treats the node as a file and skips any children it has.
  const internal::EmbeddedFile* file = nullptr;
};

// std::map iterates in byte order, and each directory is pushed before its recursion, which gives
// the documented Entries order.
void Walk(const Node& dir, const std::string& prefix, bool codex, std::vector<TreeEntry>* out) {
  for (const auto& [name, child] : dir.children) {
    std::string path = prefix.empty() ? name : prefix + "/" + name;
    if (child->file != nullptr) {
      std::string_view raw(reinterpret_cast<const char*>(child->file->data), child->file->size);
      out->push_back(TreeEntry{path, false, RenderVariant(raw, codex)});
      continue;
    }
    out->push_back(TreeEntry{path, true, ""});
    Walk(*child, path, codex, out);
  }
}

}  // namespace

// The scan is linear and skips directories, so a directory's path also yields kNotFound.
platform::Result<std::string> FileTree::ReadFile(std::string_view path) const {
  for (const TreeEntry& e : entries_) {
    if (!e.is_dir && e.path == path) return e.data;
  }
  return platform::Error("open " + std::string(path) + ": file does not exist", platform::kNotFound);
}

// Any name other than "codex" renders the default variant; no error path exists here.
platform::Result<FileTree> SkillVariant(std::string_view name) {
  const bool codex = name == "codex";
  Node root;
  for (size_t i = 0; i < internal::kSkillFileCount; ++i) {
    const internal::EmbeddedFile& f = internal::kSkillFiles[i];
    Node* cur = &root;
    std::string_view rest = f.path;
    while (true) {
      size_t slash = rest.find('/');
      // For the last segment, slash is npos and substr takes the rest; operator[] creates missing
      // children.
      auto& slot = cur->children[std::string(rest.substr(0, slash))];
      if (!slot) slot = std::make_unique<Node>();
      cur = slot.get();
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    // If a path occurs twice, the later table entry overwrites the earlier one.
    cur->file = &f;
  }
  std::vector<TreeEntry> entries;
  Walk(root, "", codex, &entries);
  return FileTree(std::move(entries));
}

}  // namespace orvel::assets
