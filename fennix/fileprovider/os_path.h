// -----------------------------------------------------------------------------
// File: os_path.h
// -----------------------------------------------------------------------------
//
// How a logical path (cleaned, absolute, Unicode NFC) becomes the name handed
// to the operating system, and where that name really leads.
//
// File systems differ in how they store non-ASCII names: some normalise to
// decomposed form (NFD), most keep the bytes they were given. ToOsPath looks
// each component up in NFD first and then in NFC, so a file stored in either
// form is found whatever form the caller used; components that do not exist
// yet take the NFD form.
//
// RealPath resolves every symbolic link of a path whose tail may not exist yet
// (a file about to be written), so that permission checks can judge where an
// operation really lands.
//
// Example:
//
//   std::string os = ToOsPath("/w/caf\u00e9.txt");   // "/w/cafe\u0301.txt" or the NFC name on disk
//   auto real = RealPath(os);                        // links resolved, missing tail kept

#ifndef FENNIX_FILEPROVIDER_OS_PATH_H_
#define FENNIX_FILEPROVIDER_OS_PATH_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace fennix::fileprovider {

// The name to hand to the OS for `logical`. Pure ASCII paths come back as
// they are without touching the disk; otherwise each existing component is
// taken in the form in which it is stored (NFD tried first), and the first
// missing component and everything after it in NFD. Never fails.
std::string ToOsPath(std::string_view logical);

// `path` (absolute) with every symbolic link resolved, following links in
// any component, including a dangling link at the end; components that do not
// exist are kept as written. Fails with "too many levels of symbolic links"
// after 40 hops, or with the OS error of a readlink that fails.
platform::Result<std::string> RealPath(std::string_view path);

}  // namespace fennix::fileprovider

#endif  // FENNIX_FILEPROVIDER_OS_PATH_H_
