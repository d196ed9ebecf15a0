// -----------------------------------------------------------------------------
// File: fuzz_check.h
// -----------------------------------------------------------------------------
//
// What every fuzz target shares: the libFuzzer entry point it defines and the
// check that turns a broken property into a crash, which libFuzzer records
// and the replay driver reports.
//
// Example:
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//     auto text = fuzz::Text(data, size);
//     FUZZ_CHECK(Parse(text).ok() == Compact(text).ok());
//     return 0;
//   }

#ifndef FUZZ_FUZZ_CHECK_H_
#define FUZZ_FUZZ_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond)                                  \
  do {                                                    \
    if (!(cond)) ::fuzz::Fail(#cond, __FILE__, __LINE__); \
  } while (0)

#endif  // FUZZ_FUZZ_CHECK_H_
