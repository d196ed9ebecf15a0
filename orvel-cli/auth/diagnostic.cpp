#include "orvel-cli/auth/diagnostic.h"

#include <ctime>
#include <iostream>
#include <string>

namespace orvel::auth {

void LogDiagnostic(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::string line = std::string(stamp) + " " + std::string(message) + "\n";
  // One write per line, so lines from two threads never interleave; through
  // std::cerr, so the line passes the program's output mask.
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

}  // namespace orvel::auth
