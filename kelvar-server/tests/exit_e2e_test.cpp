// How the built kelvar-server ends: under AddressSanitizer its fast exit
// still lets LeakSanitizer look for leaks.

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/program.h"

namespace kelvar_server {
namespace {

using platform::testing::BuiltProgram;
using platform::testing::ProgramOptions;
using platform::testing::RunProgram;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeakSanitizer = true;
#else
constexpr bool kLeakSanitizer = false;
#endif
#else
constexpr bool kLeakSanitizer = false;
#endif

TEST(ServerExitE2E, LeakSanitizerChecksTheServerAtExit) {
  if (!kLeakSanitizer) GTEST_SKIP() << "only the AddressSanitizer build has a leak check";
  ProgramOptions options;
  options.stdin_text = R"({"id":1,"method":"interrupt"})"
                       "\n";
  // log_threads makes the leak check name every thread it scans, so the
  // check shows in standard error even when it finds nothing.
  options.env["LSAN_OPTIONS"] = "log_threads=1";
  auto result = RunProgram(BuiltProgram("kelvar-server"), {}, options);
  EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
  EXPECT_NE(result.stderr_text.find("Processing thread"), std::string::npos) << result.stderr_text;
}

}  // namespace
}  // namespace kelvar_server
