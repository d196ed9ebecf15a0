// The lumora-doctor program.
//
// Built a second time for the end-to-end tests with LUMORA_DOCTOR_TEST_BUILD:
// that build (never shipped) takes the public registry probe URL from
// LUMORA_DOCTOR_TEST_REGISTRY_URL, so that the tests need no network, and the
// time an approved command may run from LUMORA_DOCTOR_TEST_APPROVED_COMMAND_MS,
// so that they need not wait 300 s.

#include <chrono>
#include <cstdlib>

#include "lumora-doctor/src/app.h"
#include "platform/process/signals.h"

int main(int argc, char** argv) {
  // A child that exits before reading what we write to it must not take the
  // doctor down with it.
  platform::process::IgnoreSigpipe();
  lumora_doctor::checks::Settings settings;
#ifdef LUMORA_DOCTOR_TEST_BUILD
  if (const char* url = std::getenv("LUMORA_DOCTOR_TEST_REGISTRY_URL")) settings.registry_probe_url = url;
  if (const char* ms = std::getenv("LUMORA_DOCTOR_TEST_APPROVED_COMMAND_MS")) {
    settings.limits.approved_command = std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
  }
#endif
  return lumora_doctor::DoctorMain(argc, argv, settings);
}
