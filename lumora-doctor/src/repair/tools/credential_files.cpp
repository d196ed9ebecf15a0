#include "lumora-doctor/src/repair/tools/credential_files.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "lumora-doctor/src/host/product_home.h"
#include "platform/fs/path.h"

namespace lumora_doctor::repair::tools {
namespace {

// The non-empty components of `path`, "." left out.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

constexpr std::string_view kPgpass = ".pgpass";

std::string_view FileName(std::string_view path) {
  const std::vector<std::string_view> parts = Components(path);
  return parts.empty() ? std::string_view() : parts.back();
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

// SSH keeps public material beside the keys; those files may be read freely.
bool IsPublicSshFile(std::string_view name) {
  return EndsWith(name, ".pub") || name.starts_with("known_hosts") || name.starts_with("authorized_keys");
}

bool IsCredentialName(std::string_view name) {
  constexpr std::array<std::string_view, 10> kNames = {".npmrc",      ".yarnrc",         ".yarnrc.yml", ".bunfig.toml",
                                                       "bunfig.toml", ".pypirc",         ".netrc",      "_netrc",
                                                       kPgpass,       ".git-credentials"};
  if (std::find(kNames.begin(), kNames.end(), name) != kNames.end()) return true;
  if (EndsWith(name, ".pub")) return false;
  for (std::string_view extension : {".pem", ".key", ".p12", ".pfx", ".ppk"}) {
    if (EndsWith(name, extension)) return true;
  }
  return name.starts_with("id_");
}

}  // namespace

bool IsCredentialFile(std::string_view path, std::string_view product_auth) {
  const std::vector<std::string_view> parts = Components(path);
  if (parts.empty()) return false;
  if (!product_auth.empty() && parts == Components(product_auth)) return true;
  const std::string_view name = parts.back();
  if (IsCredentialName(name)) return true;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view folder = parts[i];
    if (folder == ".ssh") return !IsPublicSshFile(name);
    if (folder == ".aws" || folder == ".azure" || folder == ".kube") return true;
    if (folder == ".config" && parts[i + 1] == "gcloud" && i + 2 < parts.size()) return true;
  }
  if (parts.size() >= 2) {
    const std::string_view folder = parts[parts.size() - 2];
    if (folder == ".docker" && name == "config.json") return true;
    if (folder == ".cargo" && (name == "credentials" || name == "credentials.toml")) return true;
    if (folder == ".gem" && name == "credentials") return true;
    if (folder == ".lumora" && name == "auth.json") return true;
  }
  return false;
}

bool NamesCredentialFile(std::string_view asked, std::string_view resolved, std::string_view product_auth) {
  if (!resolved.empty() && IsCredentialFile(resolved, product_auth)) return true;
  // "a/.ssh/../b" is "a/b": the file read is not in ".ssh" by that name.
  std::vector<std::string_view> parts;
  for (std::string_view part : Components(asked)) {
    if (part != "..") {
      parts.push_back(part);
    } else if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!asked.starts_with('/')) {
      parts.push_back(part);  // above where a relative path starts: not known here
    }
  }
  std::string path = asked.starts_with('/') ? "/" : "";
  for (std::string_view part : parts) path.append(part).push_back('/');
  if (!parts.empty()) path.pop_back();
  return IsCredentialFile(path, product_auth);
}

std::string ResolvedAuthPath() {
  const std::string path = host::AuthJsonPath();
  return platform::fs::EvalSymlinks(path).value_or(path);
}

redaction::FileKind FileKindOf(std::string_view asked, std::string_view resolved) {
  for (std::string_view name : {FileName(asked), FileName(resolved)}) {
    if (name == kPgpass) return redaction::FileKind::kPgpass;
    if (name == ".netrc" || name == "_netrc") return redaction::FileKind::kNetrc;
  }
  return redaction::FileKind::kUnknown;
}

}  // namespace lumora_doctor::repair::tools
