/*
 * Checks which statuses ShouldRetry repeats and how its hint header overrides them. Checks that
 * RetryDelay uses Retry-After-Ms and Retry-After hints (numbers and HTTP dates), and that it falls
 * back to the capped, jittered back-off. Also checks the range of RandomFraction.
 */
#include "kelvar/model/openai_api/retry.h"

#include <ctime>

#include <gtest/gtest.h>

namespace kelvar::model::openai_api {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

platform::http::Headers H(std::initializer_list<platform::http::Header> fields) {
  return platform::http::Headers(fields);
}

TEST(RetryTest, ShouldRetry) {
  struct Case {
    platform::http::Headers headers;
    int status;
    bool want;
  } cases[] = {
      {H({}), 408, true},
      {H({}), 409, true},
      {H({}), 429, true},
      {H({}), 500, true},
      {H({}), 503, true},
      {H({}), 400, false},
      {H({}), 401, false},
      {H({}), 404, false},
      {H({}), 200, false},
      {H({{"X-Should-Retry", "true"}}), 401, true},
      {H({{"x-should-retry", "false"}}), 503, false},
      {H({{"x-should-retry", "maybe"}}), 503, true},
  };
  // 401 is not in the status list, so the "X-Should-Retry" case passes only when Headers::Get
  // finds the name regardless of case; "maybe" leaves the decision to the status.
  for (const Case& c : cases) EXPECT_EQ(ShouldRetry(&c.headers, c.status), c.want) << c.status;
  EXPECT_TRUE(ShouldRetry(nullptr, 0));  // no answer at all
}

TEST(RetryTest, DelayHonoursRetryHints) {
  const Backoff backoff;
  struct Case {
    platform::http::Headers headers;
    nanoseconds want;
  } cases[] = {
      {H({{"Retry-After-Ms", "1"}}), milliseconds(1)},
      {H({{"Retry-After-Ms", "1.5"}}), std::chrono::microseconds(1500)},
      {H({{"Retry-After", "2"}}), seconds(2)},
      {H({{"Retry-After-Ms", "250"}, {"Retry-After", "2"}}), milliseconds(250)},
      {H({{"Retry-After-Ms", "soon"}, {"Retry-After", "3"}}), seconds(3)},
      {H({{"Retry-After", "0"}}), nanoseconds(0)},
  };
  // A fraction of 0.5 would have altered any back-off result, so exact equality shows each hint
  // was used as given, fractions of a millisecond included.
  for (const Case& c : cases) EXPECT_EQ(RetryDelay(&c.headers, 0, backoff, 0.5), c.want);
}

TEST(RetryTest, DelayFallsBackToExponentialBackoff) {
  const Backoff backoff;
  // Hints of a minute or more, negative ones and unreadable ones are not used.
  for (const auto& headers : {H({}), H({{"Retry-After", "120"}}), H({{"Retry-After-Ms", "60000"}}),
                              H({{"Retry-After", "-1"}}), H({{"Retry-After", "later"}})}) {
    // At retry 0 with fraction 0 the back-off is exactly initial, 500 ms.
    EXPECT_EQ(RetryDelay(&headers, 0, backoff, 0), milliseconds(500));
  }
  EXPECT_EQ(RetryDelay(nullptr, 1, backoff, 0), seconds(1));
  EXPECT_EQ(RetryDelay(nullptr, 2, backoff, 0), seconds(2));
  EXPECT_EQ(RetryDelay(nullptr, 4, backoff, 0), seconds(8));
  EXPECT_EQ(RetryDelay(nullptr, 10, backoff, 0), seconds(8));  // capped
  // The random part takes at most a quarter off.
  EXPECT_EQ(RetryDelay(nullptr, 0, backoff, 0.5),
            milliseconds(500) - milliseconds(62) - std::chrono::microseconds(500));
  // A fraction just under 1 takes just under a quarter off 8 s, leaving a little over 6 s.
  const nanoseconds most = RetryDelay(nullptr, 4, backoff, 0.999999);
  EXPECT_GT(most, seconds(6));
  EXPECT_LE(most, seconds(8));
  const double r = RandomFraction();
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 1.0);
}

TEST(RetryTest, DelayReadsHttpDates) {
  char buf[64];
  // The date is ten whole seconds ahead, so truncation to seconds and the time the test takes can
  // bring the pause below 10 s, hence the bound of 8 s.
  const std::time_t in_ten = std::time(nullptr) + 10;
  std::tm tm{};
  gmtime_r(&in_ten, &tm);
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  const auto headers = H({{"Retry-After", buf}});
  const nanoseconds d = RetryDelay(&headers, 0, Backoff{}, 0);
  EXPECT_GT(d, seconds(8));
  EXPECT_LE(d, seconds(10));

  const auto past = H({{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}});
  // A past date gives a negative pause, so the 500 ms back-off is used instead.
  EXPECT_EQ(RetryDelay(&past, 0, Backoff{}, 0), milliseconds(500));
}

}  // namespace
}  // namespace kelvar::model::openai_api
