// -----------------------------------------------------------------------------
// File: fake_device_sign_in.h
// -----------------------------------------------------------------------------
//
// The platform's side of a device sign-in for tests: `device/start` remembers
// the state the client sent, and `device/poll` answers at once that the code
// was approved, echoing that state as the platform does.
//
// Example:
//
//   FakeDeviceSignIn device_;  // declared before the server whose handlers use it
//   FakeHttpServer server_;
//   ...
//   device_.Serve(server_);
//
// Thread-safe: the server calls the handlers on its own threads.

#ifndef ORVEL_CLI_TESTING_FAKE_DEVICE_SIGN_IN_H_
#define ORVEL_CLI_TESTING_FAKE_DEVICE_SIGN_IN_H_

#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/testing/fake_http_server.h"

namespace orvel::testing {

class FakeDeviceSignIn {
 public:
  // `code` is the authorisation code the poll hands out.
  explicit FakeDeviceSignIn(std::string code = "D1") : code_(std::move(code)) {}

  // Installs the start and poll handlers; `this` must outlive the server.
  void Serve(platform::testing::FakeHttpServer& server) {
    using platform::testing::FakeResponse;
    using platform::testing::RecordedRequest;
    server.Handle("POST", "/api/orvel_cli/auth/device/start", [this](const RecordedRequest& r) {
      std::lock_guard<std::mutex> lock(mu_);
      state_ = nlohmann::json::parse(r.body).value("state", "");
      return FakeResponse::Json(R"({"code":0,"data":{"login_id":"L1","user_code":"UC-1","interval":1}})");
    });
    server.Handle("GET", "/api/orvel_cli/auth/device/poll", [this](const RecordedRequest&) {
      std::lock_guard<std::mutex> lock(mu_);
      return FakeResponse::Json(R"({"code":0,"data":{"status":"approved","code":")" + code_ + R"(","state":")" +
                                state_ + "\"}}");
    });
  }

 private:
  const std::string code_;
  std::mutex mu_;
  std::string state_;  // guarded by mu_
};

}  // namespace orvel::testing

#endif  // ORVEL_CLI_TESTING_FAKE_DEVICE_SIGN_IN_H_
