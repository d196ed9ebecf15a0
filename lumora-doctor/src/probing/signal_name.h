// -----------------------------------------------------------------------------
// File: signal_name.h
// -----------------------------------------------------------------------------
//
// How the doctor names a signal to a person: its number and its short name,
// as `kill -l` lists them.
//
// Example:
//
//   SignalText(SIGKILL);   // "signal 9 (KILL)"
//   SignalText(77);        // "signal 77"

#ifndef LUMORA_DOCTOR_SRC_PROBING_SIGNAL_NAME_H_
#define LUMORA_DOCTOR_SRC_PROBING_SIGNAL_NAME_H_

#include <string>

namespace lumora_doctor::probing {

// "signal N (NAME)", or "signal N" for a signal without a common name.
std::string SignalText(int signo);

}  // namespace lumora_doctor::probing

#endif  // LUMORA_DOCTOR_SRC_PROBING_SIGNAL_NAME_H_
