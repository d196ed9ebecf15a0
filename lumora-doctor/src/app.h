// -----------------------------------------------------------------------------
// File: app.h
// -----------------------------------------------------------------------------
//
// The program entry of lumora-doctor, in this order: open the session log
// (warnings on standard error only), print the banner and the log's path,
// parse the command line (help, version and errors answered by the parser),
// then run the mode. Exit status: 0 on success, help and version; 1 when the
// mode fails ("Error: ..." on standard error); 2 for a command-line error;
// 128 + the signal's number when the person interrupts it (130 for Ctrl-C:
// see interrupt_watch.h). However it ends (kill -9 aside), nothing it
// started runs on and none of its scratch folders stays.
//
// Example:
//
//   int main(int argc, char** argv) { return lumora_doctor::DoctorMain(argc, argv, {}); }
//
// Runs on the calling thread, which must be the only one so far (the
// interrupt signals are blocked for every thread started afterwards); the
// process-wide session log is set here.

#ifndef LUMORA_DOCTOR_SRC_APP_H_
#define LUMORA_DOCTOR_SRC_APP_H_

#include "lumora-doctor/src/checks/settings.h"

namespace lumora_doctor {

int DoctorMain(int argc, const char* const* argv, const checks::Settings& settings);

}  // namespace lumora_doctor

#endif  // LUMORA_DOCTOR_SRC_APP_H_
