// -----------------------------------------------------------------------------
// File: check_result.h
// -----------------------------------------------------------------------------
//
// The record every check of a diagnostics run produces, its category and
// status values, the constructors and builders the checks chain, and the rule
// that decides whether the required checks pass.
//
// Example:
//
//   CheckResult r = CheckFail("bun_binary", CheckCategory::kOptional, "bun not found in PATH")
//                       .WithHint("curl -fsSL https://bun.sh/install | bash");
//   if (!AllRequiredPass(report.results)) ...

#ifndef LUMORA_DOCTOR_SRC_REPORT_CHECK_RESULT_H_
#define LUMORA_DOCTOR_SRC_REPORT_CHECK_RESULT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora_doctor::report {

// How much a check's failure matters.
enum class CheckCategory : uint8_t {
  kRequired,             // must pass
  kConditionalRequired,  // must pass when it applies
  kOptional,             // a failure is reported, the environment stays usable
  kInfo,                 // information only; its status never counts
};

enum class CheckStatus : uint8_t { kPass, kFail, kSkip };

// "required", "conditionalrequired", "optional", "info".
std::string_view CategoryJsonText(CheckCategory category);
// "pass", "fail", "skip".
std::string_view StatusJsonText(CheckStatus status);

struct CheckResult {
  std::string id;  // ASCII, unique within a report
  CheckCategory category = CheckCategory::kInfo;
  CheckStatus status = CheckStatus::kSkip;
  std::string detail;                           // always present, may be empty
  std::optional<std::string> error;             // the error behind a failure or skip
  std::optional<std::string> stderr_tail;       // end of a child's standard error
  std::optional<std::string> remediation_hint;  // what the user should do

  // Builders: set the field (replacing an earlier value) and return the
  // record, so that they chain after a constructor.
  CheckResult& WithError(std::string text) &;
  CheckResult&& WithError(std::string text) &&;
  CheckResult& WithStderrTail(std::string text) &;
  CheckResult&& WithStderrTail(std::string text) &&;
  CheckResult& WithHint(std::string text) &;
  CheckResult&& WithHint(std::string text) &&;
};

// A record with the matching status and no optional field.
CheckResult CheckPass(std::string id, CheckCategory category, std::string detail);
CheckResult CheckFail(std::string id, CheckCategory category, std::string detail);
CheckResult CheckSkip(std::string id, CheckCategory category, std::string detail);

// True when no record is a failed Required or ConditionalRequired check (an
// empty list passes; a skip never counts as a failure).
bool AllRequiredPass(const std::vector<CheckResult>& results);
bool AnyRequiredFailing(const std::vector<CheckResult>& results);

}  // namespace lumora_doctor::report

#endif  // LUMORA_DOCTOR_SRC_REPORT_CHECK_RESULT_H_
