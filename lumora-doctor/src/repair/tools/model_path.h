// -----------------------------------------------------------------------------
// File: model_path.h
// -----------------------------------------------------------------------------
//
// Paths as the model writes them. The doctor's own texts (its system prompt,
// the report's hints) write every home path as a shell would, "~/.bashrc",
// and the model writes them back that way to the tools that take a path
// (read_file, and check_spawn and check_binary given a program's path). A
// leading "~", alone or before a "/", stands for the user's home: the home
// the doctor finds "~/.lumora" in (host::UserHomeDir). Everything else is
// left as it is: "~user/..." (no other account's home is looked up), a "~"
// further on, relative and absolute paths. With no home known, nothing is
// expanded.
//
// Every check of a path (the questions before a read among them) is made on
// the expanded path, so that "~/.ssh/id_rsa" is asked about exactly as the
// path it stands for.
//
// Example:
//
//   std::string path = ExpandHome(args.String("path"));  // "~/.bashrc" -> "/home/me/.bashrc"

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_MODEL_PATH_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_MODEL_PATH_H_

#include <string>

namespace lumora_doctor::repair::tools {

// `path` with a leading "~" or "~/" replaced by the user's home ("~/x" gives
// HOME + "/x" with no doubled "/"; "~" gives the home as it is).
std::string ExpandHome(const std::string& path);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_MODEL_PATH_H_
