/*
 * Wraps another file provider and rewrites only the text it stores: Append's text, Write's data
 * and Edit's new text pass through Masked before reaching the inner provider, while every other
 * call forwards its arguments and result untouched. Both shared pointers are fixed at construction
 * and never reassigned, so the wrapper holds no state of its own beyond them.
 */
#include "kelvar-server/masked_file_provider.h"

#include <utility>

namespace kelvar_server {

using fennix::fileprovider::DirEntryInfo;
using fennix::fileprovider::GrepMatches;
using platform::Result;
using platform::Status;

MaskedFileProvider::MaskedFileProvider(std::shared_ptr<const fennix::fileprovider::FileProvider> inner,
                                       std::shared_ptr<const platform::text::KnownSecrets> secrets)
    : inner_(std::move(inner)), secrets_(std::move(secrets)) {}

std::string MaskedFileProvider::Masked(std::string_view text) const {
  // An empty secret set skips Mask and returns a plain copy; otherwise every known value in the
  // text is replaced by Mask's output.
  return secrets_->empty() ? std::string(text) : secrets_->Mask(text);
}

Status MaskedFileProvider::Append(std::string_view path, std::string_view text) const {
  return inner_->Append(path, Masked(text));
}

Status MaskedFileProvider::Write(std::string_view path, std::string_view data) const {
  return inner_->Write(path, Masked(data));
}

Status MaskedFileProvider::Edit(std::string_view path, std::string_view old_text, std::string_view new_text) const {
  // Only new_text is masked; old_text reaches the inner provider exactly as given, so it is
  // matched against the stored text as the caller wrote it.
  return inner_->Edit(path, old_text, Masked(new_text));
}

Result<std::string> MaskedFileProvider::AbsPath(std::string_view path) const { return inner_->AbsPath(path); }

Status MaskedFileProvider::CheckReadablePath(std::string_view path) const { return inner_->CheckReadablePath(path); }

Status MaskedFileProvider::CheckWritablePath(std::string_view path) const { return inner_->CheckWritablePath(path); }

Status MaskedFileProvider::Delete(std::string_view path) const { return inner_->Delete(path); }

std::map<std::string, std::string> MaskedFileProvider::GetPermissionInfo() const { return inner_->GetPermissionInfo(); }

Result<GrepMatches> MaskedFileProvider::Grep(std::string_view dir, std::string_view pattern, size_t max_bytes,
                                             const platform::text::KnownSecrets* secrets) const {
  // The caller's own secrets pointer goes through, not secrets_, so any masking of matches is
  // whatever the inner provider does with that set.
  return inner_->Grep(dir, pattern, max_bytes, secrets);
}

Result<std::vector<std::string>> MaskedFileProvider::List(std::string_view dir) const { return inner_->List(dir); }

Result<std::vector<DirEntryInfo>> MaskedFileProvider::ListWithInfo(std::string_view dir) const {
  return inner_->ListWithInfo(dir);
}

Status MaskedFileProvider::Mkdir(std::string_view path) const { return inner_->Mkdir(path); }

// Reads return the stored bytes as they are: text written through this wrapper is already masked,
// and text stored any other way is not.
Result<std::string> MaskedFileProvider::Read(std::string_view path) const { return inner_->Read(path); }

Status MaskedFileProvider::ReadChunks(std::string_view path, size_t chunk_bytes,
                                      const std::function<Status(std::string_view)>& take) const {
  return inner_->ReadChunks(path, chunk_bytes, take);
}

Result<platform::fs::FileHead> MaskedFileProvider::ReadHead(std::string_view path, size_t max_bytes) const {
  return inner_->ReadHead(path, max_bytes);
}

Result<std::vector<std::string>> MaskedFileProvider::Walk(std::string_view dir) const { return inner_->Walk(dir); }

}  // namespace kelvar_server
