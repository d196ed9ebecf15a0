// -----------------------------------------------------------------------------
// File: version.h
// -----------------------------------------------------------------------------
//
// The program's name and version, and the system it was built for, as the
// banner, the version output and every report show them.
//
// Example:
//
//   std::cout << kProgramName << " " << kDoctorVersion << "\n";  // "lumora-doctor 0.3.1"

#ifndef LUMORA_DOCTOR_SRC_VERSION_H_
#define LUMORA_DOCTOR_SRC_VERSION_H_

#include <string_view>

namespace lumora_doctor {

inline constexpr std::string_view kProgramName = "lumora-doctor";
inline constexpr std::string_view kDoctorVersion = "0.3.1";

// Lower-case identifiers of the operating system and processor architecture
// the program was built for ("linux"/"macos", "x86_64"/"aarch64").
#if defined(__APPLE__)
inline constexpr std::string_view kBuildOs = "macos";
#elif defined(__linux__)
inline constexpr std::string_view kBuildOs = "linux";
#else
inline constexpr std::string_view kBuildOs = "unknown";
#endif

#if defined(__aarch64__)
inline constexpr std::string_view kBuildArch = "aarch64";
#elif defined(__x86_64__)
inline constexpr std::string_view kBuildArch = "x86_64";
#else
inline constexpr std::string_view kBuildArch = "unknown";
#endif

}  // namespace lumora_doctor

#endif  // LUMORA_DOCTOR_SRC_VERSION_H_
