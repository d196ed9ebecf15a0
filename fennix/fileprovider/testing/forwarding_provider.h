// -----------------------------------------------------------------------------
// File: forwarding_provider.h
// -----------------------------------------------------------------------------
//
// Test helper of the file provider: a provider that hands every call to a
// LocalFileProvider over one folder, for tests that change one operation (say
// writes that fail, or reads cut into tiny pieces) and keep the others as
// the disk has them.
//
// Example:
//
//   class BrokenWrites final : public testing::ForwardingProvider {
//    public:
//     using ForwardingProvider::ForwardingProvider;
//     platform::Status Write(std::string_view, std::string_view) const override {
//       return platform::Error("disk full");
//     }
//   };
//
// For tests only.

#ifndef FENNIX_FILEPROVIDER_TESTING_FORWARDING_PROVIDER_H_
#define FENNIX_FILEPROVIDER_TESTING_FORWARDING_PROVIDER_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fennix/fileprovider/local_file_provider.h"

namespace fennix::fileprovider::testing {

class ForwardingProvider : public FileProvider {
 public:
  // Reads and writes anywhere under `root`.
  explicit ForwardingProvider(const std::string& root) : base_(PermissionModel{root, {root}, {root}}) {}

  platform::Result<std::string> AbsPath(std::string_view p) const override { return base_.AbsPath(p); }
  platform::Status Append(std::string_view p, std::string_view t) const override { return base_.Append(p, t); }
  platform::Status CheckReadablePath(std::string_view p) const override { return base_.CheckReadablePath(p); }
  platform::Status CheckWritablePath(std::string_view p) const override { return base_.CheckWritablePath(p); }
  platform::Status Delete(std::string_view p) const override { return base_.Delete(p); }
  platform::Status Edit(std::string_view p, std::string_view o, std::string_view n) const override {
    return base_.Edit(p, o, n);
  }
  std::map<std::string, std::string> GetPermissionInfo() const override { return base_.GetPermissionInfo(); }
  platform::Result<GrepMatches> Grep(std::string_view d, std::string_view p, size_t n,
                                     const platform::text::KnownSecrets* s) const override {
    return base_.Grep(d, p, n, s);
  }
  platform::Result<std::vector<std::string>> List(std::string_view d) const override { return base_.List(d); }
  platform::Result<std::vector<DirEntryInfo>> ListWithInfo(std::string_view d) const override {
    return base_.ListWithInfo(d);
  }
  platform::Status Mkdir(std::string_view p) const override { return base_.Mkdir(p); }
  platform::Result<std::string> Read(std::string_view p) const override { return base_.Read(p); }
  platform::Status ReadChunks(std::string_view p, size_t n,
                              const std::function<platform::Status(std::string_view)>& take) const override {
    return base_.ReadChunks(p, n, take);
  }
  platform::Result<platform::fs::FileHead> ReadHead(std::string_view p, size_t n) const override {
    return base_.ReadHead(p, n);
  }
  platform::Result<std::vector<std::string>> Walk(std::string_view d) const override { return base_.Walk(d); }
  platform::Status Write(std::string_view p, std::string_view d) const override { return base_.Write(p, d); }

 protected:
  LocalFileProvider base_;
};

}  // namespace fennix::fileprovider::testing

#endif  // FENNIX_FILEPROVIDER_TESTING_FORWARDING_PROVIDER_H_
