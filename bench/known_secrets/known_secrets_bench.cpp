// Masking known secrets in a large answer, beside parsing the same answer as
// JSON: every text a program shows or logs is masked, so masking must never
// cost more than reading what was received. The worst text for an escape
// matcher is one long run of backslashes (every position starts an escape),
// so the answer here is a 64 MiB JSON string of escaped backslashes; an
// ordinary 64 MiB answer is measured too. The worst text for a matcher that
// starts over after each failed try is one that repeats a value's period: a
// 4,001-byte value ("ab" repeated, then "c") in 64 MiB of "abab...", and
// 64 MiB of percent signs beside it.
//
//   build-release/bench/known_secrets/known_secrets_bench
//
// Prints "<figure>: <value> (target <target>)" lines, " OVER" on a miss, and
// exits 3 when a figure missed its target.

#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"
#include "platform/text/known_secrets.h"

namespace {

constexpr size_t kBody = 64u << 20;

std::string Backslashes() {
  std::string body = "\"";
  body.append(kBody - 2, '\\');
  body += '"';
  return body;
}

std::string Repeated(std::string_view unit) {
  std::string body;
  body.reserve(kBody);
  while (body.size() + unit.size() <= kBody) body.append(unit);
  return body;
}

std::string Ordinary() {
  std::string body = "[";
  const std::string row =
      R"({"event_time":"2026-06-24 15:30:00","role_id":"r-1234","note":"nothing secret here %20 \/ \u00e9"},)";
  while (body.size() + row.size() + 1 < kBody) body += row;
  body.back() = ']';
  return body;
}

// The fastest of `rounds` runs of `work`, in seconds.
template <typename F>
double Best(int rounds, F work) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

bool Figure(const char* name, double value, double target) {
  const bool ok = value <= target;
  std::printf("%s: %.3f (target <= %.2f)%s\n", name, value, target, ok ? "" : " OVER");
  return ok;
}

bool Compare(const char* what, const std::string& body, const platform::text::KnownSecrets& secrets) {
  size_t sink = 0;
  const double parse = Best(3, [&] {
    auto value = platform::json::Parse(body);
    sink += value.ok() ? 1 : 0;
  });
  const double mask = Best(3, [&] { sink += secrets.Mask(body).size(); });
  std::printf("%s: parse %.3f s, mask %.3f s (%zu)\n", what, parse, mask, sink);
  return Figure((std::string(what) + ", mask time / parse time").c_str(), mask / parse, 1.0);
}

}  // namespace

int main() {
  platform::text::KnownSecrets secrets("***", 6);
  secrets.Add("AT_secret/tok+access-0123456789");
  secrets.Add("RT_secret/tok+refresh-0123456789");
  secrets.Add("ID_eyJhbGciOiJSUzI1NiJ9.payload.sig");
  bool ok = Compare("64 MiB of backslashes", Backslashes(), secrets);
  ok = Compare("64 MiB ordinary answer", Ordinary(), secrets) && ok;
  ok = Compare("64 MiB of percent signs", "\"" + Repeated("%") + "\"", secrets) && ok;

  // Parsing is the measure here too: the same bytes as one JSON string.
  std::string period;
  for (int i = 0; i < 2000; ++i) period += "ab";
  secrets.Add(period + "c");
  ok = Compare("64 MiB repeating a value's period", "\"" + Repeated("ab") + "\"", secrets) && ok;
  return ok ? 0 : 3;
}
