// -----------------------------------------------------------------------------
// File: reaper.h
// -----------------------------------------------------------------------------
//
// Reaps children that nobody waits for (released, or abandoned after a
// time-out), so that none of them stays a zombie. Used by Child::Release.
//
// One thread serves the whole process: it polls the pidfds of all adopted
// children and reaps each as it exits. It is started when the first child is
// adopted and ends when it has none left (it is detached: it holds nothing
// that needs flushing, and its state lives for the whole process). Where the
// kernel offers no pidfd it checks such children every 100 ms instead.
//
// Example:
//
//   ReapInBackground(pid, std::move(pidfd));

#ifndef PLATFORM_PROCESS_REAPER_H_
#define PLATFORM_PROCESS_REAPER_H_

#include <sys/types.h>

#include "platform/process/unique_fd.h"

namespace platform::process {

// Takes over `pid` (a child of this process not yet reaped) and its pidfd
// (invalid when there is none). Never blocks for long; never fails: when no
// thread can be started the child is reaped later by the next adoption.
void ReapInBackground(pid_t pid, UniqueFd pidfd);

}  // namespace platform::process

#endif  // PLATFORM_PROCESS_REAPER_H_
