// -----------------------------------------------------------------------------
// File: ids.h
// -----------------------------------------------------------------------------
//
// Identifiers. NewSortableId gives the 20-character ids of sessions and runs:
// 12 bytes (4 bytes of Unix time in seconds, 3 of machine id, 2 of process id,
// 3 of a counter that starts at a random value), big-endian, written in
// lower-case base32hex without padding, so that ids sort by creation time.
// The layout is the widely used "xid" one, so such ids read alike everywhere.
// NewUuidV4 gives a random RFC 4122 version-4 UUID in its 36-character form.
//
// Example:
//
//   std::string session_id = MakeSortableId();  // e.g. "cq3s7dbh8oo2k3l0j6vg"
//   std::string request_id = MakeUuidV4();      // e.g. "3f2b0c9e-5d1a-4c8e-9b7f-0a1d2e3c4b5a"
//
// All functions are thread-safe and take no lock.

#ifndef PLATFORM_TEXT_IDS_H_
#define PLATFORM_TEXT_IDS_H_

#include <cstddef>
#include <string>

namespace platform::text {

// A new sortable id: 20 characters of "0123456789abcdefghijklmnopqrstuv".
// Ids of earlier seconds sort before ids of later seconds; within one second
// and process the counter tells them apart (it wraps after 2^24 ids). The
// machine id is taken from the first 3 bytes of the MD5 of /etc/machine-id
// (else the host name, else random bytes), once per process.
std::string MakeSortableId();

// A new random UUID, version 4, variant RFC 4122, lower-case hex with dashes
// (8-4-4-4-12).
std::string MakeUuidV4();

// `n` bytes from the operating system's cryptographic random source
// (getrandom). Never returns weaker bytes: when the source is unusable, which
// no supported kernel does, the process aborts.
std::string RandomBytes(size_t n);

}  // namespace platform::text

#endif  // PLATFORM_TEXT_IDS_H_
