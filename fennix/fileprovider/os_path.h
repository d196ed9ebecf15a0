// -----------------------------------------------------------------------------
// File: os_path.h
// -----------------------------------------------------------------------------
//
// How a path as the caller wrote it (cleaned, absolute) becomes the name
// handed to the operating system, and where that name really leads.
//
// File systems differ in how they store non-ASCII names: some normalise to
// decomposed form (NFD), most (Linux's) keep the bytes they were given, so
// that other programs find a file only under the bytes it was created with.
// ToOsPath looks each component up as written, then in NFC, then in NFD, so
// a file stored in any form is found whatever form the caller used; names
// that do not exist yet keep the caller's bytes.
//
// RealPath resolves every symbolic link of a path whose tail may not exist yet
// (a file about to be written), so that permission checks can judge where an
// operation really lands.
//
// Example:
//
//   std::string os = ToOsPath("/w/caf\u00e9.txt");  // as written, or "/w/cafe\u0301.txt" if stored so
//   auto real = RealPath(os);                        // links resolved, missing tail kept

#ifndef FENNIX_FILEPROVIDER_OS_PATH_H_
#define FENNIX_FILEPROVIDER_OS_PATH_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace fennix::fileprovider {

// The name to hand to the OS for `written`. Pure ASCII paths come back as
// they are without touching the disk; otherwise each existing component is
// taken in the form in which it is stored (the written bytes tried first,
// then NFC, then NFD), and the first missing component and everything after
// it as written. Never fails.
std::string ToOsPath(std::string_view written);

// `path` (absolute) with every symbolic link resolved, following links in
// any component, including a dangling link at the end; components that do not
// exist are kept as written. Fails with "too many levels of symbolic links"
// after 40 hops, or with the OS error of a readlink that fails.
platform::Result<std::string> RealPath(std::string_view path);

}  // namespace fennix::fileprovider

#endif  // FENNIX_FILEPROVIDER_OS_PATH_H_
