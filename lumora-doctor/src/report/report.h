// -----------------------------------------------------------------------------
// File: report.h
// -----------------------------------------------------------------------------
//
// One diagnostics run's report, its human form (printed through the console,
// so it also reaches the session log) and its JSON form (what the repair
// agent receives).
//
// Example:
//
//   Report report = MakeReport(std::move(results));
//   PrintReport(report, console);
//   platform::Result<std::string> json = RenderReportJson(report);

#ifndef LUMORA_DOCTOR_SRC_REPORT_REPORT_H_
#define LUMORA_DOCTOR_SRC_REPORT_REPORT_H_

#include <chrono>
#include <string>
#include <vector>

#include "lumora-doctor/src/console/console.h"
#include "lumora-doctor/src/report/check_result.h"
#include "platform/result.h"

namespace lumora_doctor::report {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

struct Report {
  Timestamp generated_at;  // UTC, nanosecond precision
  std::string os;          // kBuildOs
  std::string arch;        // kBuildArch
  std::string doctor_version;
  std::vector<CheckResult> results;  // in the order the checks ran
};

// A report of `results` stamped now, for this build and version.
Report MakeReport(std::vector<CheckResult> results);

// RFC 3339 in UTC: "2025-01-31T23:59:59" then ".mmm", ".uuuuuu" or
// ".nnnnnnnnn" only as far as the nanoseconds need, then "Z" when `zulu`,
// else "+00:00".
std::string FormatTimestamp(Timestamp at, bool zulu);

// Prints the header, one line per result (with its "error:" line, and its
// "remediation:" line unless it passed) and the summary line. The texts of a
// result are printed with their control characters made visible (line
// breaks and tabs kept). Never fails.
void PrintReport(const Report& report, console::Console& console);

// The report as JSON indented by two blanks, members in record order,
// absent optional fields left out, no newline after the final "}".
platform::Result<std::string> RenderReportJson(const Report& report);

}  // namespace lumora_doctor::report

#endif  // LUMORA_DOCTOR_SRC_REPORT_REPORT_H_
