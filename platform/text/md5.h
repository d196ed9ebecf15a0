// -----------------------------------------------------------------------------
// File: md5.h
// -----------------------------------------------------------------------------
//
// The MD5 digest (RFC 1321) of a byte string. MD5 is broken as a
// cryptographic hash: use it only where a stable fingerprint is wanted, as
// the machine part of sortable ids is. It lives here so that no program links
// a whole crypto library for one fingerprint.
//
// Example:
//
//   std::array<unsigned char, 16> digest = Md5("abc");
//
// Stateless and thread-safe.

#ifndef PLATFORM_TEXT_MD5_H_
#define PLATFORM_TEXT_MD5_H_

#include <array>
#include <string_view>

namespace platform::text {

std::array<unsigned char, 16> Md5(std::string_view data);

}  // namespace platform::text

#endif  // PLATFORM_TEXT_MD5_H_
