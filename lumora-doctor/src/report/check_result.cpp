/*
 * Turns the category and status enums into their JSON words, implements the chaining builders of
 * `CheckResult`, builds pass/fail/skip records through one shared helper, and decides whether the
 * required checks pass. Each builder has a `&` form that edits the record in place and a `&&` form
 * for temporaries. The `&&` form forwards to the `&` form, so a constructor's result can be
 * chained and then moved into a vector or variable.
 */
#include "lumora-doctor/src/report/check_result.h"

#include <algorithm>
#include <utility>

namespace lumora_doctor::report {

// The switch names every enumerator. A value cast into the enum from outside its range falls
// through to the final return and is written as "info".
std::string_view CategoryJsonText(CheckCategory category) {
  switch (category) {
    case CheckCategory::kRequired: return "required";
    case CheckCategory::kConditionalRequired: return "conditionalrequired";
    case CheckCategory::kOptional: return "optional";
    case CheckCategory::kInfo: return "info";
  }
  return "info";
}

// A status outside the three enumerators falls through and is written as "skip".
std::string_view StatusJsonText(CheckStatus status) {
  switch (status) {
    case CheckStatus::kPass: return "pass";
    case CheckStatus::kFail: return "fail";
    case CheckStatus::kSkip: return "skip";
  }
  return "skip";
}

CheckResult& CheckResult::WithError(std::string text) & {
  error = std::move(text);
  return *this;
}
// Inside this body `*this` is an lvalue, so the call resolves to the `&` overload. The `std::move`
// then keeps the chained expression an rvalue, e.g. `CheckFail(...).WithError(...)`.
CheckResult&& CheckResult::WithError(std::string text) && { return std::move(WithError(std::move(text))); }
CheckResult& CheckResult::WithStderrTail(std::string text) & {
  stderr_tail = std::move(text);
  return *this;
}
CheckResult&& CheckResult::WithStderrTail(std::string text) && { return std::move(WithStderrTail(std::move(text))); }
CheckResult& CheckResult::WithHint(std::string text) & {
  remediation_hint = std::move(text);
  return *this;
}
CheckResult&& CheckResult::WithHint(std::string text) && { return std::move(WithHint(std::move(text))); }

namespace {
// Shared by the three constructors below, so every new record starts with `error`, `stderr_tail`
// and `remediation_hint` empty.
CheckResult Make(std::string id, CheckCategory category, CheckStatus status, std::string detail) {
  CheckResult result;
  result.id = std::move(id);
  result.category = category;
  result.status = status;
  result.detail = std::move(detail);
  return result;
}
}  // namespace

CheckResult CheckPass(std::string id, CheckCategory category, std::string detail) {
  return Make(std::move(id), category, CheckStatus::kPass, std::move(detail));
}
CheckResult CheckFail(std::string id, CheckCategory category, std::string detail) {
  return Make(std::move(id), category, CheckStatus::kFail, std::move(detail));
}
CheckResult CheckSkip(std::string id, CheckCategory category, std::string detail) {
  return Make(std::move(id), category, CheckStatus::kSkip, std::move(detail));
}

// Only a Required or ConditionalRequired record whose status is kFail makes this false. Failed
// Info or Optional records are ignored. Example: {Pass Required, Fail ConditionalRequired} gives
// false.
bool AllRequiredPass(const std::vector<CheckResult>& results) {
  return std::none_of(results.begin(), results.end(), [](const CheckResult& r) {
    bool counts = r.category == CheckCategory::kRequired || r.category == CheckCategory::kConditionalRequired;
    return counts && r.status == CheckStatus::kFail;
  });
}

// Defined as the exact negation, so the two rules can never disagree on the same list.
bool AnyRequiredFailing(const std::vector<CheckResult>& results) { return !AllRequiredPass(results); }

}  // namespace lumora_doctor::report
