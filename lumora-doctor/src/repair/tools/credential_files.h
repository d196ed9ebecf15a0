// -----------------------------------------------------------------------------
// File: credential_files.h
// -----------------------------------------------------------------------------
//
// Which files read_file asks about before it reads them: files that hold
// credentials by where they lie or by what kind they are. Masking by pattern
// cannot know every format a tool stores its secrets in, so these are never
// sent to the model unless the person agreed.
//
//   * SSH: everything under a ".ssh" folder but public keys ("*.pub"),
//     "known_hosts" and "authorized_keys" (which hold public keys only);
//   * cloud and cluster credentials: anything under ".aws", ".azure",
//     ".kube" or ".config/gcloud";
//   * package-manager and registry logins: ".npmrc", ".yarnrc",
//     ".yarnrc.yml", ".bunfig.toml", "bunfig.toml", ".pypirc",
//     ".docker/config.json", ".cargo/credentials", ".cargo/credentials.toml"
//     and ".gem/credentials";
//   * ".netrc" and "_netrc", ".pgpass", ".git-credentials";
//   * key files: "*.pem", "*.key", "*.p12", "*.pfx", "*.ppk" and "id_*"
//     other than "*.pub";
//   * the product's own sign-in file, where the product home puts it and
//     as ".lumora/auth.json" anywhere.
//
// Names are matched exactly (case matters, as on the file systems these
// tools use) against the path's components, wherever the folder lies, so a
// second user's home or a copied folder is covered as well as $HOME.
//
// Example:
//
//   if (NamesCredentialFile(expanded, target.resolved(), auth_path)) Ask(...);
//   masks.ForModel(text, FileKindOf(path, target.resolved()));

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_CREDENTIAL_FILES_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_CREDENTIAL_FILES_H_

#include <string>
#include <string_view>

#include "lumora-doctor/src/redaction/redact.h"

namespace lumora_doctor::repair::tools {

// True when `path` (best the kernel's name of the opened file) names a
// credential file of the list above; `product_auth` is the sign-in file's
// path (resolved as `path` is), matched component by component.
bool IsCredentialFile(std::string_view path, std::string_view product_auth);

// True when either name of a file read_file opened names a credential
// file: `asked`, the path as given (home expanded), with each ".." taking
// away the component before it as written, or `resolved`, the kernel's name
// (may be empty). A link of a credential file's name to a file named
// otherwise (a dotfiles folder) is as much a credential file as a link of
// another name to one.
bool NamesCredentialFile(std::string_view asked, std::string_view resolved, std::string_view product_auth);

// The sign-in file's path as the kernel would name it once opened, so that
// it compares with a resolved path; as it is when it is gone. Reads the
// file system.
std::string ResolvedAuthPath();

// The format of the file read as `asked` (the path as given), which opened
// as `resolved` (the kernel's name; may be empty), when either name says it:
// kPgpass for ".pgpass", kNetrc for ".netrc" (or "_netrc"); otherwise
// kUnknown.
redaction::FileKind FileKindOf(std::string_view asked, std::string_view resolved);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_CREDENTIAL_FILES_H_
