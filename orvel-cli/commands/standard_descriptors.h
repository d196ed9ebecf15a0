// -----------------------------------------------------------------------------
// File: standard_descriptors.h
// -----------------------------------------------------------------------------
//
// A program started with a standard stream closed (`2>&-`, a host that
// passed none) would hand that descriptor's number to the next file or
// socket it opens, and what is meant for the terminal would then be written
// into that file. Each missing one gets a stand-in first: standard input and
// standard error /dev/null, standard output /dev/full, so that the answer
// still cannot be written and the command still says so.
//
// Example:
//
//   int Execute(...) {
//     FillMissingStandardDescriptors();   // before anything is opened
//     ...
//   }
//
// Call it on the main thread before any other descriptor is opened.

#ifndef ORVEL_CLI_COMMANDS_STANDARD_DESCRIPTORS_H_
#define ORVEL_CLI_COMMANDS_STANDARD_DESCRIPTORS_H_

namespace orvel::commands {

// Opens the stand-in of each of descriptors 0, 1 and 2 that is not open. One
// that cannot be opened is left missing, as it was.
void FillMissingStandardDescriptors();

}  // namespace orvel::commands

#endif  // ORVEL_CLI_COMMANDS_STANDARD_DESCRIPTORS_H_
