// -----------------------------------------------------------------------------
// File: clock.h
// -----------------------------------------------------------------------------
//
// The wall clock of the data commands (cache stamps, export file names),
// injected so that tests can fix it.
//
// DefaultClock() is the system clock. The end-to-end test build of orvel-cli
// links its own definition of DefaultClock() (a strong symbol that replaces
// the weak one here), which reads a fixed time from the environment; the
// shipped program never does.

#ifndef ORVEL_CLI_BIG_DATA_CLOCK_H_
#define ORVEL_CLI_BIG_DATA_CLOCK_H_

#include <chrono>
#include <functional>

namespace orvel::big_data {

using Clock = std::function<std::chrono::system_clock::time_point()>;

Clock DefaultClock();

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_CLOCK_H_
