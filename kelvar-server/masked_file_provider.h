// -----------------------------------------------------------------------------
// File: masked_file_provider.h
// -----------------------------------------------------------------------------
//
// Where the server's transcripts leave it: a file provider that writes
// through another with the server's secrets (secrets.h) masked in every text
// it stores. The session files hold what the model said and what tools
// answered; a model that repeats a key it saw in a tool's error, or a key
// the host typed into a prompt, would otherwise leave it on disk in clear,
// though the same text is masked in the events. Masking here covers every
// message the memory middleware stores, whoever built it.
//
// The session files are JSON lines; the matcher finds a secret in the
// JSON-escaped form a line holds it in, and each Append carries whole lines,
// so no occurrence is split across two calls.
//
// Example:
//
//   auto session_files = std::make_shared<const MaskedFileProvider>(provider, secrets);
//   kelvar::memory::AppendSessionMessages(session_files.get(), key, messages);  // lines masked
//
// Threads: immutable; as thread-safe as the provider it wraps.

#ifndef KELVAR_SERVER_MASKED_FILE_PROVIDER_H_
#define KELVAR_SERVER_MASKED_FILE_PROVIDER_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fennix/fileprovider/file_provider.h"
#include "platform/text/known_secrets.h"

namespace kelvar_server {

class MaskedFileProvider final : public fennix::fileprovider::FileProvider {
 public:
  // Writes through `inner` with the values of `secrets` masked; neither is
  // null.
  MaskedFileProvider(std::shared_ptr<const fennix::fileprovider::FileProvider> inner,
                     std::shared_ptr<const platform::text::KnownSecrets> secrets);

  // The texts of Append, Write and Edit's new text are masked; every other
  // call, reads included, is the inner provider's own.
  platform::Status Append(std::string_view path, std::string_view text) const override;
  platform::Status Write(std::string_view path, std::string_view data) const override;
  platform::Status Edit(std::string_view path, std::string_view old_text, std::string_view new_text) const override;

  platform::Result<std::string> AbsPath(std::string_view path) const override;
  platform::Status CheckReadablePath(std::string_view path) const override;
  platform::Status CheckWritablePath(std::string_view path) const override;
  platform::Status Delete(std::string_view path) const override;
  std::map<std::string, std::string> GetPermissionInfo() const override;
  platform::Result<fennix::fileprovider::GrepMatches> Grep(std::string_view dir, std::string_view pattern,
                                                           size_t max_bytes,
                                                           const platform::text::KnownSecrets* secrets) const override;
  platform::Result<std::vector<std::string>> List(std::string_view dir) const override;
  platform::Result<std::vector<fennix::fileprovider::DirEntryInfo>> ListWithInfo(std::string_view dir) const override;
  platform::Status Mkdir(std::string_view path) const override;
  platform::Result<std::string> Read(std::string_view path) const override;
  platform::Status ReadChunks(std::string_view path, size_t chunk_bytes,
                              const std::function<platform::Status(std::string_view)>& take) const override;
  platform::Result<platform::fs::FileHead> ReadHead(std::string_view path, size_t max_bytes) const override;
  platform::Result<std::vector<std::string>> Walk(std::string_view dir) const override;

 private:
  std::string Masked(std::string_view text) const;

  const std::shared_ptr<const fennix::fileprovider::FileProvider> inner_;
  const std::shared_ptr<const platform::text::KnownSecrets> secrets_;
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_MASKED_FILE_PROVIDER_H_
