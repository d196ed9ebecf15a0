// -----------------------------------------------------------------------------
// File: disk_space.h
// -----------------------------------------------------------------------------
//
// The required check `disk_space_lumora_home`: at least 100 MiB available to
// unprivileged users on the volume of the product home (the daemon writes
// logs, rollout files and pid files there).
//
// Example:
//
//   CheckResult r = CheckDiskSpace();   // "12 GiB free at /home/u/.lumora" (one decimal: "12.3 GiB")
//   HumanSize(1536);                    // "2 KiB"

#ifndef LUMORA_DOCTOR_SRC_CHECKS_DISK_SPACE_H_
#define LUMORA_DOCTOR_SRC_CHECKS_DISK_SPACE_H_

#include <cstdint>
#include <string>

#include "lumora-doctor/src/report/check_result.h"

namespace lumora_doctor::checks {

inline constexpr uint64_t kDiskThresholdBytes = 104857600;  // 100 MiB

// "N B" below 1 KiB; whole "KiB" and "MiB" below 1 GiB; "GiB" with one
// decimal from there on; ties round to the even digit.
std::string HumanSize(uint64_t bytes);

// Judges `free_bytes` measured at `target` (the part the check cannot fake
// in a test).
report::CheckResult JudgeDiskSpace(uint64_t free_bytes, const std::string& target);

// Measures the product home (or, when it does not exist yet, its parent
// directory) and judges it; skip when the volume cannot be queried.
report::CheckResult CheckDiskSpace();

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_DISK_SPACE_H_
