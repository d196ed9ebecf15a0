// The clock of the end-to-end test build of orvel-cli (never shipped): it
// replaces the weak system clock of the data commands, so that cache stamps
// and export names are known in advance. ORVEL_CLI_TEST_NOW holds Unix
// seconds; unset, the system clock runs.

#include <chrono>
#include <cstdlib>

#include "orvel-cli/big_data/clock.h"

namespace orvel::big_data {

Clock DefaultClock() {
  const char* fixed = std::getenv("ORVEL_CLI_TEST_NOW");
  if (fixed == nullptr || *fixed == '\0') return [] { return std::chrono::system_clock::now(); };
  const std::chrono::system_clock::time_point at{std::chrono::seconds(std::strtoll(fixed, nullptr, 10))};
  return [at] { return at; };
}

}  // namespace orvel::big_data
