/*
 * Wraps a base FileProvider so that every path argument first goes through Resolve, which maps a
 * relative path into scope_dir_ or refuses it with a kPermission error. Forward then calls the
 * same operation on the base with the joined path, and returns the refusal without calling the
 * base at all. MakeFileProvider checks both inputs and cleans the folder once, so every join uses
 * the cleaned form. GetPermissionInfo is the one member that takes no path and reports the folder
 * for all three permission keys.
 */
#include "kelvar/memory/scoped_provider.h"

#include <utility>

#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace kelvar::memory {
namespace {

using fennix::fileprovider::DirEntryInfo;
using platform::Result;
using platform::Status;

class ScopedFileProvider final : public FileProvider {
 public:
  ScopedFileProvider(std::shared_ptr<const FileProvider> base, std::string scope_dir)
      : base_(std::move(base)), scope_dir_(std::move(scope_dir)) {}

  // Each override below passes only its path or dir argument through Forward; text, patterns,
  // sizes and callbacks reach the base unchanged.
  Result<std::string> AbsPath(std::string_view path) const override {
    return Forward(path, [&](const std::string& p) { return base_->AbsPath(p); });
  }
  Status Append(std::string_view path, std::string_view text) const override {
    return Forward(path, [&](const std::string& p) { return base_->Append(p, text); });
  }
  Status CheckReadablePath(std::string_view path) const override {
    return Forward(path, [&](const std::string& p) { return base_->CheckReadablePath(p); });
  }
  Status CheckWritablePath(std::string_view path) const override {
    return Forward(path, [&](const std::string& p) { return base_->CheckWritablePath(p); });
  }
  Status Delete(std::string_view path) const override {
    return Forward(path, [&](const std::string& p) { return base_->Delete(p); });
  }
  Status Edit(std::string_view path, std::string_view old_text, std::string_view new_text) const override {
    return Forward(path, [&](const std::string& p) { return base_->Edit(p, old_text, new_text); });
  }
  // Resolves the folder with the base's AbsPath directly, not through Resolve; if that fails, it
  // reports the stored folder as it is.
  std::map<std::string, std::string> GetPermissionInfo() const override {
    auto abs = base_->AbsPath(scope_dir_);
    std::string dir = abs.ok() ? *abs : scope_dir_;
    return {{"base_dir", dir}, {"readable_dirs", dir}, {"writable_dirs", dir}};
  }
  Result<fennix::fileprovider::GrepMatches> Grep(std::string_view dir, std::string_view pattern, size_t max_bytes,
                                                 const platform::text::KnownSecrets* secrets) const override {
    return Forward(dir, [&](const std::string& p) { return base_->Grep(p, pattern, max_bytes, secrets); });
  }
  Result<std::vector<std::string>> List(std::string_view dir) const override {
    return Forward(dir, [&](const std::string& p) { return base_->List(p); });
  }
  Result<std::vector<DirEntryInfo>> ListWithInfo(std::string_view dir) const override {
    return Forward(dir, [&](const std::string& p) { return base_->ListWithInfo(p); });
  }
  Status Mkdir(std::string_view path) const override {
    return Forward(path, [&](const std::string& p) { return base_->Mkdir(p); });
  }
  Result<std::string> Read(std::string_view path) const override {
    return Forward(path, [&](const std::string& p) { return base_->Read(p); });
  }
  Status ReadChunks(std::string_view path, size_t chunk_bytes,
                    const std::function<Status(std::string_view)>& take) const override {
    return Forward(path, [&](const std::string& p) { return base_->ReadChunks(p, chunk_bytes, take); });
  }
  Result<platform::fs::FileHead> ReadHead(std::string_view path, size_t max_bytes) const override {
    return Forward(path, [&](const std::string& p) { return base_->ReadHead(p, max_bytes); });
  }
  Result<std::vector<std::string>> Walk(std::string_view dir) const override {
    return Forward(dir, [&](const std::string& p) { return base_->Walk(p); });
  }
  Status Write(std::string_view path, std::string_view data) const override {
    return Forward(path, [&](const std::string& p) { return base_->Write(p, data); });
  }

 private:
  // Resolves `path` and hands the result to `op`, or returns the refusal.
  template <typename Op>
  auto Forward(std::string_view path, Op op) const -> decltype(op(std::string())) {
    // The return type is whatever op returns (Status or some Result), so the resolution error
    // converts to that type on the refusal path.
    auto resolved = Resolve(path);
    if (!resolved.ok()) return resolved.error();
    return op(*resolved);
  }

  Result<std::string> Resolve(std::string_view path) const {
    // Only the trimmed path is checked, but the error messages quote the path as passed, blanks
    // included.
    std::string_view trimmed = platform::text::TrimSpace(path);
    // Blank and "." mean the folder itself, so List("") lists scope_dir_.
    if (trimmed.empty() || trimmed == ".") return scope_dir_;
    // Checked after trimming, so " /etc" is refused as absolute too.
    if (trimmed.starts_with('/')) {
      return platform::Error("absolute paths are not allowed inside workspace: " + std::string(path),
                             platform::kPermission);
    }
    // Cleaning collapses ".." lexically: "a/../b.txt" becomes "b.txt", "a/../../x" becomes "../x"
    // and is refused below, and "a/.." becomes ".", which is caught on the next line.
    std::string cleaned = platform::fs::Clean(trimmed);
    if (cleaned == ".") return scope_dir_;
    // Only "..", or ".." followed by a slash, counts as an escape, so a name such as "..notes"
    // stays inside.
    if (cleaned == ".." || cleaned.starts_with("../")) {
      return platform::Error("path escapes workspace: " + std::string(path), platform::kPermission);
    }
    // For example, folder "/w" and "notes/a.txt" give "/w/notes/a.txt".
    return platform::fs::Join({scope_dir_, cleaned});
  }

  // Shared with the caller; the wrapper adds its own checks but never bypasses the base's.
  const std::shared_ptr<const FileProvider> base_;
  const std::string scope_dir_;
};

}  // namespace

// Refuses a null base and a folder that is blank after trimming; the folder is otherwise stored
// trimmed and cleaned, and is not checked for existence here.
Result<std::shared_ptr<const FileProvider>> MakeFileProvider(std::shared_ptr<const FileProvider> base,
                                                             std::string_view scope_dir) {
  if (!base) return platform::Error("scoped provider: base provider is required");
  std::string_view trimmed = platform::text::TrimSpace(scope_dir);
  if (trimmed.empty()) return platform::Error("scoped provider: scope dir is required");
  return std::shared_ptr<const FileProvider>(
      std::make_shared<ScopedFileProvider>(std::move(base), platform::fs::Clean(trimmed)));
}

}  // namespace kelvar::memory
