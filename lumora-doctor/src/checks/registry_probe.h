// -----------------------------------------------------------------------------
// File: registry_probe.h
// -----------------------------------------------------------------------------
//
// A HEAD request that tells whether a package registry answers at all, and
// the info check `registry_reachable` built on it for the public npm
// registry. Any status counts as reachable.
//
// Example:
//
//   ProbeOutcome o = ProbeRegistry(url, std::chrono::seconds(10));
//   if (!o.reachable) log(o.inner_kind.value_or("unknown"));
//
// Blocks the calling thread for at most `limit`; safe to call from any thread.

#ifndef LUMORA_DOCTOR_SRC_CHECKS_REGISTRY_PROBE_H_
#define LUMORA_DOCTOR_SRC_CHECKS_REGISTRY_PROBE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "lumora-doctor/src/report/check_result.h"

namespace lumora_doctor::checks {

struct ProbeOutcome {
  uint64_t elapsed_ms = 0;  // from just before sending until the answer or the error
  std::string url;
  std::optional<std::string> inner_kind;  // HttpErrorKind of the failure
  std::optional<std::string> error;       // ErrorChainText of the failure
  bool reachable = false;                 // a response head arrived, whatever its status
  int status = 0;                         // meaningful only when reachable
};

ProbeOutcome ProbeRegistry(const std::string& url, std::chrono::milliseconds limit);

// `registry_reachable` (info): pass "HEAD URL -> STATUS in Nms", or fail with
// the failure kind, the error chain and a hint naming the URL's host.
report::CheckResult CheckRegistry(const std::string& url, std::chrono::milliseconds limit);

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_REGISTRY_PROBE_H_
