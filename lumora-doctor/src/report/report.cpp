/*
 * Stamps a list of check results with the current time and the build's OS, architecture and
 * version, then renders the report in two forms. `PrintReport` writes a header, one row per result
 * and a tally through `Console::PrintAndLog`; every text that came from a check goes through
 * `Shown` first. `RenderReportJson` builds an insertion-ordered JSON object. `FormatTimestamp`
 * serves both forms: the human header ends in "+00:00" and the JSON ends in "Z".
 */
#include "lumora-doctor/src/report/report.h"

#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lumora-doctor/src/version.h"
#include "platform/text/visible_text.h"

namespace lumora_doctor::report {
namespace {

// A status outside the three enumerators gets an empty tag rather than a label.
std::string StatusTag(CheckStatus status, const console::Styler& style) {
  switch (status) {
    case CheckStatus::kPass: return style.Paint("[PASS]", {console::kBold, console::kGreen});
    case CheckStatus::kFail: return style.Paint("[FAIL]", {console::kBold, console::kRed});
    case CheckStatus::kSkip: return style.Paint("[SKIP]", {console::kBold, console::kYellow});
  }
  return {};
}

// A row's texts carry what gateways, files and probed programs said: they
// are shown, never obeyed (their own line breaks stay).
std::string Shown(const std::string& text) { return platform::text::MakeVisibleKeepingLines(text); }

void PrintResult(const CheckResult& result, console::Console& console) {
  const console::Styler& style = console.style();
  // `{:<30}` pads the id to 30 columns but never cuts it, so a 31-character id is followed only by
  // the two fixed blanks. The id is printed as given; only the detail goes through `Shown`.
  console.PrintAndLog(fmt::format("{} {:<30}  {}", StatusTag(result.status, style), result.id, Shown(result.detail)));
  // The error line is printed whatever the status, even for a pass.
  if (result.error) {
    console.PrintAndLog(fmt::format("       {} {}", style.Paint("error:", {console::kRed}),
                                    style.Paint(Shown(*result.error), {console::kDim})));
  }
  // `stderr_tail` is never printed here; only the JSON form carries it.
  if (result.remediation_hint && result.status != CheckStatus::kPass) {
    console.PrintAndLog(
        fmt::format("       {} {}", style.Paint("remediation:", {console::kCyan}), Shown(*result.remediation_hint)));
  }
}

}  // namespace

Report MakeReport(std::vector<CheckResult> results) {
  Report report;
  // The cast brings the system clock's own resolution to `Timestamp`'s nanoseconds.
  report.generated_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  report.os = std::string(kBuildOs);
  report.arch = std::string(kBuildArch);
  report.doctor_version = std::string(kDoctorVersion);
  report.results = std::move(results);
  return report;
}

std::string FormatTimestamp(Timestamp at, bool zulu) {
  // `floor` rounds toward negative infinity, so `nanos` stays in [0, 1e9) even before the epoch,
  // where truncation would make it negative.
  auto seconds = std::chrono::floor<std::chrono::seconds>(at);
  long long nanos = (at - seconds).count();
  std::time_t t = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm utc{};
  // `gmtime_r` breaks the seconds down in UTC into a local `tm`. If it fails, `utc` keeps its
  // zeroed fields.
  gmtime_r(&t, &utc);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                utc.tm_hour, utc.tm_min, utc.tm_sec);
  // The shortest of 3, 6 or 9 digits that loses nothing is used. 250000000 gives ".250", 1500000
  // gives ".001500" (not a whole millisecond), and 7 gives ".000000007". Zero adds no fraction at
  // all.
  if (nanos != 0) {
    if (nanos % 1000000 == 0) {
      out += fmt::format(".{:03}", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      out += fmt::format(".{:06}", nanos / 1000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += zulu ? "Z" : "+00:00";
  return out;
}

void PrintReport(const Report& report, console::Console& console) {
  const console::Styler& style = console.style();
  console.PrintAndLog("");
  console.PrintAndLog(style.Paint("Lumora Doctor", {console::kBold}) + " " +
                      style.Paint("v" + report.doctor_version, {console::kDim}));
  console.PrintAndLog(fmt::format("{}  OS {}/{}",
                                  style.Paint(FormatTimestamp(report.generated_at, false), {console::kDim}), report.os,
                                  report.arch));
  console.PrintAndLog("");
  size_t pass = 0;
  size_t fail = 0;
  size_t skip = 0;
  for (const CheckResult& result : report.results) {
    PrintResult(result, console);
    // A comparison converts to 0 or 1, so each result adds to exactly one of the three counters.
    pass += result.status == CheckStatus::kPass;
    fail += result.status == CheckStatus::kFail;
    skip += result.status == CheckStatus::kSkip;
  }
  console.PrintAndLog("");
  // The denominator is every result, skips included; an empty report shows 0/0.
  console.PrintAndLog(fmt::format("Summary: {}/{} pass, {} fail, {} skip",
                                  style.Paint(std::to_string(pass), {console::kGreen}), report.results.size(),
                                  style.Paint(std::to_string(fail), {console::kRed}),
                                  style.Paint(std::to_string(skip), {console::kYellow})));
}

platform::Result<std::string> RenderReportJson(const Report& report) {
  try {
    // `ordered_json` keeps insertion order, so each item's keys come out as id, category, status,
    // detail, then whichever optional fields are set. With no results the member is written as
    // `[]`.
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const CheckResult& r : report.results) {
      nlohmann::ordered_json item;
      item["id"] = r.id;
      item["category"] = CategoryJsonText(r.category);
      item["status"] = StatusJsonText(r.status);
      item["detail"] = r.detail;
      if (r.error) item["error"] = *r.error;
      if (r.stderr_tail) item["stderr_tail"] = *r.stderr_tail;
      if (r.remediation_hint) item["remediation_hint"] = *r.remediation_hint;
      results.push_back(std::move(item));
    }
    nlohmann::ordered_json doc;
    doc["generated_at"] = FormatTimestamp(report.generated_at, true);
    doc["os"] = report.os;
    doc["arch"] = report.arch;
    doc["doctor_version"] = report.doctor_version;
    doc["results"] = std::move(results);
    // Texts come from child output and files; a stray invalid byte is shown
    // as U+FFFD rather than losing the whole report.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const std::exception& e) {
    // Any `std::exception` thrown while building or dumping becomes an error result instead of
    // escaping the caller.
    return platform::Error(std::string("render report json: ") + e.what());
  }
}

}  // namespace lumora_doctor::report
