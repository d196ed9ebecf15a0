// -----------------------------------------------------------------------------
// File: timestamp.h
// -----------------------------------------------------------------------------
//
// A point in time with the zone offset it was written in, as auth.json stores
// token expiries: RFC 3339 with the fraction of the second ("2026-05-01T
// 12:00:00.5+08:00"), "Z" for UTC, and "0001-01-01T00:00:00Z" for the zero
// time (no expiry known). Reading keeps the offset, so a value is written back
// the way it was read.
//
// Example:
//
//   Timestamp t = Timestamp::LocalNow().Add(std::chrono::seconds(7200));
//   t.FormatNano();            // "2026-05-01T14:00:00.123456789+08:00"
//   auto back = Timestamp::Parse(t.FormatNano());
//
// A plain value; thread-safe to copy and read.

#ifndef ORVEL_CLI_AUTH_TIMESTAMP_H_
#define ORVEL_CLI_AUTH_TIMESTAMP_H_

#include <chrono>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace orvel::auth {

class Timestamp {
 public:
  using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

  // The zero time.
  Timestamp() = default;
  // `when` shown with the local zone offset of that moment.
  static Timestamp Local(Time when);
  static Timestamp LocalNow();

  // Parses RFC 3339 ("YYYY-MM-DDTHH:MM:SS[.frac](Z|+hh:mm|-hh:mm)").
  // Fails with "parsing time \"<text>\": invalid RFC 3339 time".
  static platform::Result<Timestamp> Parse(std::string_view text);

  // The instant; meaningless for the zero time (which is before any other).
  Time when() const { return when_; }
  // This instant moved by `d`, same offset.
  Timestamp Add(std::chrono::nanoseconds d) const;
  // True when this is strictly before `t` (the zero time is before all).
  bool Before(Time t) const { return zero_ || when_ < t; }

  // With the fraction of the second, trailing zeros dropped.
  std::string FormatNano() const;
  // Whole seconds.
  std::string FormatSeconds() const;

 private:
  std::string Format(bool nanos) const;
  Time when_{};
  int offset_seconds_ = 0;
  bool zero_ = true;
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_TIMESTAMP_H_
