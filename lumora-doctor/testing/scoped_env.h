// -----------------------------------------------------------------------------
// File: scoped_env.h
// -----------------------------------------------------------------------------
//
// An environment variable set for the life of a test scope: its end puts
// the old value back (or unsets it), also when a failed ASSERT leaves the
// test early.
//
// Example:
//
//   ScopedEnv home("HOME", dir.path());  // "~" is dir.path() until the scope ends
//
// For tests only; the environment is the process's, so tests that use it
// run one at a time in their program.

#ifndef LUMORA_DOCTOR_TESTING_SCOPED_ENV_H_
#define LUMORA_DOCTOR_TESTING_SCOPED_ENV_H_

#include <cstdlib>
#include <optional>
#include <string>

namespace lumora_doctor::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace lumora_doctor::testing

#endif  // LUMORA_DOCTOR_TESTING_SCOPED_ENV_H_
