// -----------------------------------------------------------------------------
// File: e2e_data_platform.h
// -----------------------------------------------------------------------------
//
// What the end-to-end tests of the data commands hand the test build of the
// program (orvel-cli-e2e) and its fake platform: the fixed "now" of that
// build's clock, and the platform's envelope of a successful answer.
//
// Example:
//
//   opts.env["ORVEL_CLI_TEST_NOW"] = orvel::testing::kTestNow;
//   server.Respond("POST", "/api/orvel_cli/dashboard/list",
//                  FakeResponse::Json(orvel::testing::Envelope("[]")));
//
// Pure and thread-safe.

#ifndef ORVEL_CLI_TESTING_E2E_DATA_PLATFORM_H_
#define ORVEL_CLI_TESTING_E2E_DATA_PLATFORM_H_

#include <string>

namespace orvel::testing {

// Unix seconds for ORVEL_CLI_TEST_NOW: 2026-06-24T15:30:00Z, so cache stamps
// and export names are known in advance.
inline constexpr char kTestNow[] = "1782315000";

// {"code":0,"msg":"ok","data":DATA}, with `data` raw JSON placed as it is.
inline std::string Envelope(const std::string& data) { return R"({"code":0,"msg":"ok","data":)" + data + "}"; }

}  // namespace orvel::testing

#endif  // ORVEL_CLI_TESTING_E2E_DATA_PLATFORM_H_
