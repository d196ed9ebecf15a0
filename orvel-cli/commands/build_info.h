// -----------------------------------------------------------------------------
// File: build_info.h
// -----------------------------------------------------------------------------
//
// Texts stamped into the executable when it is configured: the version
// ("v1.2.0-5-gabc1234": release tag, commits since the tag, abbreviated
// revision), the build time (UTC, RFC 3339) and the abbreviated revision.

#ifndef ORVEL_CLI_COMMANDS_BUILD_INFO_H_
#define ORVEL_CLI_COMMANDS_BUILD_INFO_H_

namespace orvel::commands {

const char* BuildVersion();
const char* BuildTime();
const char* BuildGitRev();

}  // namespace orvel::commands

#endif  // ORVEL_CLI_COMMANDS_BUILD_INFO_H_
