// -----------------------------------------------------------------------------
// File: product_home.h
// -----------------------------------------------------------------------------
//
// Where the desktop product keeps its per-user state (the "product home"), and
// the files of it that the doctor reads or writes. Paths are computed afresh
// on every call; none is checked for existence.
//
// Example:
//
//   std::string logs = LumoraHome() + "/doctor-logs";
//   auto text = platform::fs::ReadFile(AuthJsonPath());

#ifndef LUMORA_DOCTOR_SRC_HOST_PRODUCT_HOME_H_
#define LUMORA_DOCTOR_SRC_HOST_PRODUCT_HOME_H_

#include <string>

namespace lumora_doctor::host {

// LUMORA_HOME when it is set, valid UTF-8 and not empty (used unchanged: a
// relative value stays relative, a trailing "/" stays); otherwise ".lumora"
// in the user's home (HOME, else the account database, else "."). Never fails.
std::string LumoraHome();

// LumoraHome() joined with `name` ("auth.json", "config.json", ...).
std::string ProductHomeFile(const std::string& name);

// The sign-in file written by the desktop host: LumoraHome() + "auth.json".
std::string AuthJsonPath();

// Joins two path pieces with exactly the separator a path join adds: none
// when `dir` already ends in "/" and "name" alone when `dir` is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace lumora_doctor::host

#endif  // LUMORA_DOCTOR_SRC_HOST_PRODUCT_HOME_H_
