/*
 * Turns user time texts into Unix seconds and adds a checked time range to a request. ParseMcpTime
 * tries three readings in order: a bare integer (seconds, or milliseconds above a threshold), an
 * RFC 3339 instant with its offset, and a wall time. For the wall time, NormalizeChineseTime first
 * rewrites Chinese date markers, slashes and 'T' into the dash, blank and colon form. Wall times
 * carry no offset and are converted as if UTC. AddTimeRange parses --from and --to with
 * ParseMcpTime and checks their order and span.
 */
#include "orvel-cli/big_data/time_window.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace orvel::big_data {
namespace {

// Integers above 10^12 are read as milliseconds and divided by 1000: 1718000000000 gives
// 1718000000, while 1000000000000 itself stays as seconds.
constexpr int64_t kMillisecondsFrom = 1000000000000;  // larger integers are milliseconds

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Days since 1970-01-01 for a Gregorian date, counting years from March so that February 29 falls
// at a year's end. For 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 +
// 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

struct WallTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

  // month is range-checked before DaysIn indexes its table, and second 60 is refused.
  bool Valid() const {
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysIn(year, month) && hour >= 0 && hour <= 23 &&
           minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
  }
  int64_t Unix() const {
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
           minute * 60 + second;
  }
};

// Reads between `min` and `max` digits at *pos.
bool Number(std::string_view s, size_t* pos, size_t min, size_t max, int* out) {
  // Greedy up to `max` digits: with 4 to 4, "20240" reads 2024 and leaves the 0 for the next check
  // to reject. At most four digits are ever read, so v cannot overflow.
  size_t n = 0;
  int v = 0;
  while (*pos + n < s.size() && n < max && IsDigit(s[*pos + n])) {
    v = v * 10 + (s[*pos + n] - '0');
    ++n;
  }
  if (n < min) return false;
  *pos += n;
  *out = v;
  return true;
}

bool Literal(std::string_view s, size_t* pos, char c) {
  if (*pos >= s.size() || s[*pos] != c) return false;
  ++*pos;
  return true;
}

std::optional<int64_t> ParseInteger(std::string_view s) {
  // Accepts an optional sign followed by digits only; strtoll needs a NUL-terminated copy.
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  for (size_t k = i; k < s.size(); ++k) {
    if (!IsDigit(s[k])) return std::nullopt;
  }
  errno = 0;
  const std::string text(s);
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  // A value out of int64 range gives nullopt, falls through the other forms and ends as an
  // unsupported-format error.
  if (errno == ERANGE) return std::nullopt;
  return v;
}

// 2006-01-02T15:04:05[.frac](Z|+07:00)
std::optional<int64_t> ParseRFC3339(std::string_view s) {
  WallTime t;
  size_t pos = 0;
  if (!Number(s, &pos, 4, 4, &t.year) || !Literal(s, &pos, '-') || !Number(s, &pos, 2, 2, &t.month) ||
      !Literal(s, &pos, '-') || !Number(s, &pos, 2, 2, &t.day) || !Literal(s, &pos, 'T') ||
      !Number(s, &pos, 2, 2, &t.hour) || !Literal(s, &pos, ':') || !Number(s, &pos, 2, 2, &t.minute) ||
      !Literal(s, &pos, ':') || !Number(s, &pos, 2, 2, &t.second)) {
    return std::nullopt;
  }
  // A fraction must have at least one digit, and it is then dropped; the result is whole seconds.
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const size_t start = pos;
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
    if (pos == start) return std::nullopt;
  }
  int64_t offset = 0;
  if (Literal(s, &pos, 'Z')) {
    offset = 0;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0;
    if (!Number(s, &pos, 2, 2, &oh) || !Literal(s, &pos, ':') || !Number(s, &pos, 2, 2, &om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The offset is subtracted, so 2024-01-01T08:00:00+08:00 gives the same instant as
    // 2024-01-01T00:00:00Z.
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != s.size() || !t.Valid()) return std::nullopt;
  return t.Unix() - offset;
}

// The normalised wall-time forms: a date (year of four digits, month and day
// of one or two), optionally a blank, an hour of one or two digits and
// minutes, optionally seconds (one or two digits each).
std::optional<WallTime> ParseWallTime(std::string_view s, bool* date_only) {
  WallTime t;
  size_t pos = 0;
  if (!Number(s, &pos, 4, 4, &t.year) || !Literal(s, &pos, '-') || !Number(s, &pos, 1, 2, &t.month) ||
      !Literal(s, &pos, '-') || !Number(s, &pos, 1, 2, &t.day)) {
    return std::nullopt;
  }
  *date_only = pos == s.size();
  // A date alone sets date_only. Otherwise a blank, an hour and minutes must follow, with seconds
  // only after one more colon, as in "2024-1-5 9:30".
  if (!*date_only) {
    if (!Literal(s, &pos, ' ') || !Number(s, &pos, 1, 2, &t.hour) || !Literal(s, &pos, ':') ||
        !Number(s, &pos, 1, 2, &t.minute)) {
      return std::nullopt;
    }
    if (pos < s.size() && (!Literal(s, &pos, ':') || !Number(s, &pos, 1, 2, &t.second))) return std::nullopt;
    if (pos != s.size()) return std::nullopt;
  }
  if (!t.Valid()) return std::nullopt;
  return t;
}

void ReplaceAll(std::string* s, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a replacement is never rescanned.
  for (size_t pos = 0; (pos = s->find(from, pos)) != std::string::npos; pos += to.size()) {
    s->replace(pos, from.size(), to);
  }
}

}  // namespace

std::string NormalizeChineseTime(std::string_view text) {
  // Example: "2024年6月24日 15点30分" becomes "2024-6-24  15:30:" after the replacements, then
  // "2024-6-24 15:30" once blanks are collapsed and trailing colons are dropped.
  std::string s(text);
  for (auto [from, to] : {std::pair{"年", "-"},
                          {"月", "-"},
                          {"日", " "},
                          {"号", " "},
                          {"时", ":"},
                          {"点", ":"},
                          {"分", ":"},
                          {"秒", ""},
                          {"/", "-"},
                          {"T", " "}}) {
    ReplaceAll(&s, from, to);
  }
  const std::string_view trimmed = platform::text::TrimSpace(s);
  std::string out;
  size_t pos = 0;
  bool in_space = false;
  // Each run of whitespace runes becomes one ASCII blank; other runes are copied byte for byte.
  while (pos < trimmed.size()) {
    const size_t start = pos;
    const char32_t c = platform::text::DecodeRune(trimmed, &pos);
    if (platform::text::IsSpace(c)) {
      if (!in_space) out.push_back(' ');
      in_space = true;
      continue;
    }
    in_space = false;
    out.append(trimmed.substr(start, pos - start));
  }
  while (!out.empty() && out.back() == ':') out.pop_back();
  return out;
}

platform::Result<int64_t> ParseMcpTime(std::string_view text, bool end_of_range) {
  const std::string_view trimmed = platform::text::TrimSpace(text);
  if (trimmed.empty()) return platform::Error("时间为空");
  // The order matters: a bare integer is tried first, so "20240624" is read as seconds, not as a
  // date.
  if (auto integer = ParseInteger(trimmed)) {
    return *integer > kMillisecondsFrom ? *integer / 1000 : *integer;
  }
  if (auto instant = ParseRFC3339(trimmed)) return *instant;
  const std::string normalized = NormalizeChineseTime(trimmed);
  bool date_only = false;
  if (auto wall = ParseWallTime(normalized, &date_only)) {
    int64_t unix = wall->Unix();
    // A bare date given as the end of a range means its last second: "2024-06-24" passed to --to
    // gets 86399 added and ends at 23:59:59.
    if (date_only && end_of_range && normalized.find(':') == std::string::npos) unix += 86399;
    return unix;
  }
  return platform::Error("不支持的时间格式 " + platform::text::Quote(trimmed));
}

platform::Status AddTimeRange(nlohmann::json& request, std::string_view from, std::string_view to, int time_zone) {
  const std::string_view from_text = platform::text::TrimSpace(from);
  const std::string_view to_text = platform::text::TrimSpace(to);
  // With both bounds empty, the request is left without time_range; one bound alone is allowed,
  // and only that one is written.
  if (from_text.empty() && to_text.empty()) return platform::OkStatus();
  std::optional<int64_t> from_time;
  std::optional<int64_t> to_time;
  if (!from_text.empty()) {
    auto parsed = ParseMcpTime(from_text, false);
    if (!parsed.ok()) return platform::Wrap("解析 --from 失败", parsed.error());
    from_time = *parsed;
  }
  if (!to_text.empty()) {
    auto parsed = ParseMcpTime(to_text, true);
    if (!parsed.ok()) return platform::Wrap("解析 --to 失败", parsed.error());
    to_time = *parsed;
  }
  // Order and window size are checked only when both bounds are given.
  if (from_time && to_time) {
    if (*to_time < *from_time) return platform::Error("--to 必须大于等于 --from");
    // The span is taken in unsigned arithmetic: bounds far apart (the 64-bit
    // extremes) overflow a signed difference and would pass as a short window.
    const uint64_t span = static_cast<uint64_t>(*to_time) - static_cast<uint64_t>(*from_time);
    if (span > static_cast<uint64_t>(kMaxWindowSeconds)) return platform::Error("--from/--to 最大查询窗口为 15 天");
  }
  nlohmann::json range = nlohmann::json::object();
  if (from_time) range["from_time"] = *from_time;
  // time_zone goes into the range as given; the parsed bounds were not shifted by it.
  range["time_zone"] = time_zone;
  if (to_time) range["to_time"] = *to_time;
  request["time_range"] = std::move(range);
  return platform::OkStatus();
}

}  // namespace orvel::big_data
