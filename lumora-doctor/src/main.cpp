// The lumora-doctor program.
//
// Built a second time for the end-to-end tests with LUMORA_DOCTOR_TEST_BUILD:
// that build (never shipped) takes the public registry probe URL from
// LUMORA_DOCTOR_TEST_REGISTRY_URL, so that the tests need no network, and the
// time an approved command may run from LUMORA_DOCTOR_TEST_APPROVED_COMMAND_MS,
// a model call from LUMORA_DOCTOR_TEST_MODEL_CALL_MS and a probe the model runs
// from LUMORA_DOCTOR_TEST_REPAIR_PROBE_MS, so that they need not wait minutes.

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
  auto limit_from = [](const char* name, std::chrono::milliseconds& limit) {
    if (const char* ms = std::getenv(name)) limit = std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
  };
  limit_from("LUMORA_DOCTOR_TEST_APPROVED_COMMAND_MS", settings.limits.approved_command);
  limit_from("LUMORA_DOCTOR_TEST_MODEL_CALL_MS", settings.limits.model_call);
  limit_from("LUMORA_DOCTOR_TEST_REPAIR_PROBE_MS", settings.limits.repair_probe);
#endif
  return lumora_doctor::DoctorMain(argc, argv, settings);
}
