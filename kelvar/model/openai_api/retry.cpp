/*
 * Decides from the status and an optional hint header whether an attempt is repeated, and works
 * out the pause. The server's Retry-After-Ms or Retry-After header is used when it is readable and
 * short; otherwise a capped exponential back-off is used, less a jitter drawn from a fraction the
 * caller passes in, which RandomFraction supplies.
 */
#include "kelvar/model/openai_api/retry.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>
#include <random>
#include <string>

namespace kelvar::model::openai_api {
namespace {

using std::chrono::nanoseconds;

// Only a text that from_chars reads to its end counts, so "2s" or " 2" give nullopt.
std::optional<double> ParseNumber(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Seconds from now until an HTTP date ("Mon, 02 Jan 2006 15:04:05 GMT").
std::optional<double> SecondsUntilHttpDate(const std::string& text) {
  std::tm tm{};
  // Characters left after the format rejects the text, and timegm reads the parsed fields as UTC.
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  const std::time_t at = timegm(&tm);
  const auto now = std::chrono::system_clock::now();
  // A date in the past gives a negative count, which RetryDelay then refuses.
  return std::chrono::duration<double>(std::chrono::system_clock::from_time_t(at) - now).count();
}

// The pause the answer asks for, in seconds.
std::optional<double> RequestedSeconds(const platform::http::Headers& headers) {
  if (std::string ms = headers.Get("Retry-After-Ms"); !ms.empty()) {
    // An unreadable Retry-After-Ms falls through to Retry-After instead of ending the search.
    if (auto v = ParseNumber(ms)) return *v / 1000;
  }
  if (std::string after = headers.Get("Retry-After"); !after.empty()) {
    if (auto v = ParseNumber(after)) return *v;
    if (auto v = SecondsUntilHttpDate(after)) return *v;
  }
  return std::nullopt;
}

}  // namespace

bool ShouldRetry(const platform::http::Headers* headers, int status) {
  if (headers == nullptr) return true;
  const std::string hint = headers->Get("x-should-retry");
  if (hint == "true") return true;
  if (hint == "false") return false;
  return status == 408 || status == 409 || status == 429 || status >= 500;
}

nanoseconds RetryDelay(const platform::http::Headers* headers, int retry, const Backoff& backoff,
                       double random_fraction) {
  if (headers != nullptr) {
    if (auto seconds = RequestedSeconds(*headers); seconds && *seconds >= 0 && *seconds < 60) {
      return std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(*seconds));
    }
  }
  // With the default Backoff, retry 2 gives 500 ms * 4 = 2 s; retry 4 gives 8 s, which reaches
  // max, so max is taken.
  const double scaled = static_cast<double>(backoff.initial.count()) * std::pow(2.0, retry);
  nanoseconds delay =
      scaled >= static_cast<double>(backoff.max.count()) ? backoff.max : nanoseconds(static_cast<int64_t>(scaled));
  // For a 500 ms delay and fraction 0.5 the jitter is 500 / 4 * 0.5 = 62.5 ms, leaving 437.5 ms.
  const auto jitter = static_cast<int64_t>(static_cast<double>(delay.count()) / 4 * random_fraction);
  return delay - nanoseconds(jitter);
}

double RandomFraction() {
  // A fresh generator per call: retries are rare, and no state is shared
  // between the threads that call the model.
  std::random_device device;
  std::uniform_real_distribution<double> dist(0.0, 1.0);
  return dist(device);
}

}  // namespace kelvar::model::openai_api
