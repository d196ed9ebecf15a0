// -----------------------------------------------------------------------------
// File: banner.h
// -----------------------------------------------------------------------------
//
// Reads the context banner at the top of a data command's output, so that a
// test can hold what it names against what the command sent.
//
// Example:
//
//   EXPECT_EQ(orvel::testing::BannerProjectID(r.stdout_text), request.Header("Game-Id"));
//
// Pure and thread-safe.

#ifndef ORVEL_CLI_TESTING_BANNER_H_
#define ORVEL_CLI_TESTING_BANNER_H_

#include <string>
#include <string_view>

namespace orvel::testing {

// The project id the banner at the top of `output` names: "35" for
// "Project:  Game 35 (35)" and for "Project:  35"; "" when the banner names
// none ("Project:  (未选择)") or there is no banner.
inline std::string BannerProjectID(std::string_view output) {
  const std::string_view banner = output.substr(0, output.find("\n\n"));
  constexpr std::string_view kLabel = "\nProject:  ";
  const size_t at = banner.find(kLabel);
  if (at == std::string_view::npos) return "";
  std::string_view value = banner.substr(at + kLabel.size());
  value = value.substr(0, value.find('\n'));
  if (value == "(未选择)") return "";
  const size_t open = value.rfind(" (");
  if (open != std::string_view::npos && value.back() == ')') value = value.substr(open + 2, value.size() - open - 3);
  return std::string(value);
}

}  // namespace orvel::testing

#endif  // ORVEL_CLI_TESTING_BANNER_H_
