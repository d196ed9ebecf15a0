#include "orvel-cli/auth/diagnostic.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace orvel::auth {

void LogDiagnostic(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::string line = std::string(stamp) + " " + std::string(message) + "\n";
  // One write call per line, so lines from two threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orvel::auth
