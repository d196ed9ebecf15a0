// -----------------------------------------------------------------------------
// File: temp_name.h
// -----------------------------------------------------------------------------
//
// Tells the names of temporaries that a writer makes beside its target
// (".auth.json.tmp-a1B2c3", ".orvel-cli.new-Zz9yY8"): a fixed prefix, then
// six letters or digits, as mkostemp puts them in place of its X's. Sweeps
// use it to remove what a killed writer left behind and nothing else: a name
// with another suffix length, or another character, is not one of ours.
//
// Example:
//
//   for (const std::string& name : EntryNames(dir)) {
//     if (IsTempName(name, ".auth.json.tmp-")) RemoveIfUnheld(Join({dir, name}));
//   }
//
// Pure and thread-safe.

#ifndef PLATFORM_FS_TEMP_NAME_H_
#define PLATFORM_FS_TEMP_NAME_H_

#include <cstddef>
#include <string_view>

namespace platform::fs {

// The length of a temporary's random suffix.
inline constexpr size_t kTempSuffixSize = 6;

// True when `name` is `prefix` followed by exactly kTempSuffixSize
// characters, each a letter or a digit (std::isalnum; the programs keep the
// C locale, so ASCII only).
bool IsTempName(std::string_view name, std::string_view prefix);

}  // namespace platform::fs

#endif  // PLATFORM_FS_TEMP_NAME_H_
