/*
 * Converts between an instant with the zone offset it was written in and RFC 3339 text. Parse
 * reads fixed-width fields through Digits and Expect, then an optional fraction and a "Z" or
 * ±hh:mm offset. It stores the instant in UTC and keeps the offset, which Format adds back to
 * print the local wall time. A zero flag marks the zero time: Parse yields it for
 * "0001-01-01T00:00:00Z", Format prints that text, and Add leaves it unchanged.
 */
#include "orvel-cli/auth/timestamp.h"

#include <cstdio>
#include <ctime>

namespace orvel::auth {
namespace {

using namespace std::chrono;

// Gives the local zone's offset east of UTC at `when`, read from the tm_gmtoff field of
// localtime_r, or 0 when the conversion fails.
int LocalOffsetSeconds(Timestamp::Time when) {
  std::time_t secs = system_clock::to_time_t(time_point_cast<system_clock::duration>(when));
  std::tm tm{};
  if (::localtime_r(&secs, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

// Reads `n` decimal digits at `*pos`.
bool Digits(std::string_view s, size_t* pos, size_t n, int* out) {
  // `*pos` moves only on success, so a failed read leaves the position where it was.
  if (*pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[*pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *pos += n;
  *out = v;
  return true;
}

bool Expect(std::string_view s, size_t* pos, char c) {
  if (*pos >= s.size() || s[*pos] != c) return false;
  ++*pos;
  return true;
}

}  // namespace

Timestamp Timestamp::Local(Time when) {
  Timestamp t;
  t.when_ = when;
  t.offset_seconds_ = LocalOffsetSeconds(when);
  t.zero_ = false;
  return t;
}

Timestamp Timestamp::LocalNow() { return Local(time_point_cast<nanoseconds>(system_clock::now())); }

Timestamp Timestamp::Add(nanoseconds d) const {
  Timestamp t = *this;
  if (zero_) return t;
  t.when_ += d;
  return t;
}

platform::Result<Timestamp> Timestamp::Parse(std::string_view text) {
  auto fail = [&] { return platform::Error("parsing time \"" + std::string(text) + "\": invalid RFC 3339 time"); };
  size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!Digits(text, &pos, 4, &y) || !Expect(text, &pos, '-') || !Digits(text, &pos, 2, &mo) ||
      !Expect(text, &pos, '-') || !Digits(text, &pos, 2, &d)) {
    return fail();
  }
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't')) return fail();
  ++pos;
  if (!Digits(text, &pos, 2, &h) || !Expect(text, &pos, ':') || !Digits(text, &pos, 2, &mi) ||
      !Expect(text, &pos, ':') || !Digits(text, &pos, 2, &s)) {
    return fail();
  }
  int64_t frac_nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Only the first nine digits count; later ones are read and dropped, so ".1234567891" gives
      // 123456789 ns.
      if (digits < 9) frac_nanos = frac_nanos * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return fail();
    // Scales a short fraction up to nanoseconds: ".5" has one digit, so 5 is multiplied by 10
    // eight times to 500000000.
    for (int i = digits; i < 9; ++i) frac_nanos *= 10;
  }
  int offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0;
    if (!Digits(text, &pos, 2, &oh) || !Expect(text, &pos, ':') || !Digits(text, &pos, 2, &om)) return fail();
    // For "-05:30" the offset is -(5*3600 + 30*60) = -19800 seconds.
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return fail();
  }
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Fails on trailing text, a date that does not exist such as February 30, or a time out of
  // range; seconds may be 60.
  if (pos != text.size() || !ymd.ok() || h > 23 || mi > 59 || s > 60) return fail();

  Timestamp t;
  // Only the zero time written in UTC gives the zero Timestamp; with any other offset it is an
  // ordinary instant.
  if (y == 1 && mo == 1 && d == 1 && h == 0 && mi == 0 && s == 0 && frac_nanos == 0 && offset == 0) return t;
  // Subtracting the offset turns the wall time into UTC: 12:00+08:00 is stored as 04:00.
  t.when_ = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) + nanoseconds(frac_nanos) - seconds(offset);
  t.offset_seconds_ = offset;
  t.zero_ = false;
  return t;
}

std::string Timestamp::Format(bool nanos) const {
  if (zero_) return "0001-01-01T00:00:00Z";
  Time local = when_ + seconds(offset_seconds_);
  sys_days day_point = floor<days>(local);
  year_month_day ymd(day_point);
  hh_mm_ss<nanoseconds> tod(local - day_point);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                static_cast<int>(tod.seconds().count()));
  std::string out = buf;
  if (nanos && tod.subseconds().count() != 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(tod.subseconds().count()));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (offset_seconds_ == 0) return out + "Z";
  int abs = offset_seconds_ < 0 ? -offset_seconds_ : offset_seconds_;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_seconds_ < 0 ? '-' : '+', abs / 3600, (abs % 3600) / 60);
  return out + buf;
}

std::string Timestamp::FormatNano() const { return Format(true); }
std::string Timestamp::FormatSeconds() const { return Format(false); }

}  // namespace orvel::auth
