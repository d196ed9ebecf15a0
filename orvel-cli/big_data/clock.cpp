#include "orvel-cli/big_data/clock.h"

namespace orvel::big_data {

// Weak: the end-to-end test build supplies a fixed clock (see clock.h).
__attribute__((weak)) Clock DefaultClock() {
  return [] { return std::chrono::system_clock::now(); };
}

}  // namespace orvel::big_data
