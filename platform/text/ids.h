// -----------------------------------------------------------------------------
// File: ids.h
// -----------------------------------------------------------------------------
//
// Identifiers. NewSortableId gives the 20-character ids of sessions and runs:
// 12 bytes (4 bytes of Unix time in seconds, 3 of machine id, 2 of process id,
// 3 of a counter that starts at a random value), big-endian, written in
// lower-case base32hex without padding, so that ids sort by creation time.
// NewUuidV4 gives a random RFC 4122 version-4 UUID in its 36-character form.
//
// Both are thread-safe.

#ifndef PLATFORM_TEXT_IDS_H_
#define PLATFORM_TEXT_IDS_H_

#include <string>

namespace platform::text {

std::string NewSortableId();
std::string NewUuidV4();

// `n` bytes from the operating system's cryptographic random source.
std::string RandomBytes(size_t n);

}  // namespace platform::text

#endif  // PLATFORM_TEXT_IDS_H_
