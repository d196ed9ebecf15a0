// -----------------------------------------------------------------------------
// File: token_expiry.h
// -----------------------------------------------------------------------------
//
// The "access_token_expiry" text of a session that tests write into
// auth.json: the system clock's now plus the validity left, in UTC, in the
// form the file keeps ("2026-06-24T15:30:00Z").
//
// Example:
//
//   nlohmann::json entry = {{"access_token", "A0"},
//                           {"access_token_expiry", orvel::testing::ExpiryIn(std::chrono::hours(2))}};
//
// Thread-safe.

#ifndef ORVEL_CLI_TESTING_TOKEN_EXPIRY_H_
#define ORVEL_CLI_TESTING_TOKEN_EXPIRY_H_

#include <chrono>
#include <ctime>
#include <string>

namespace orvel::testing {

// Now + `left` as "YYYY-MM-DDTHH:MM:SSZ" (whole seconds; negative `left`
// gives a time past).
inline std::string ExpiryIn(std::chrono::seconds left) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + left);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

}  // namespace orvel::testing

#endif  // ORVEL_CLI_TESTING_TOKEN_EXPIRY_H_
