// -----------------------------------------------------------------------------
// File: scratch_folder.h
// -----------------------------------------------------------------------------
//
// A private, empty temporary folder for a probed program to run in, removed
// with everything in it when the owner goes. Made under $TMPDIR (else /tmp)
// with mode 0700, so no other user reads what the program leaves there.
//
// Its name, "lumora-doctor-PID-XXXXXX", names the doctor that made it: a
// doctor killed outright (kill -9) cannot remove its folders, and the next
// one removes them at its start (RemoveStaleScratchFolders), never those of
// a doctor still running.
//
// Example:
//
//   ScratchFolder scratch;
//   platform::Result<std::string> work = scratch.Make("work");   // an empty folder inside it
//   if (!work.ok()) return work.error();
//
// Not thread-safe; one owner.

#ifndef LUMORA_DOCTOR_SRC_PROBING_SCRATCH_FOLDER_H_
#define LUMORA_DOCTOR_SRC_PROBING_SCRATCH_FOLDER_H_

#include <string>

#include "platform/error.h"
#include "platform/result.h"

namespace lumora_doctor::probing {

class ScratchFolder {
 public:
  // Makes the folder; when that fails, Make says why.
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes the empty folder `name` (0700) inside and returns its path. Errors:
  // "make a temporary folder in DIR: CAUSE", "mkdir PATH: CAUSE".
  platform::Result<std::string> Make(const std::string& name) const;

 private:
  std::string path_;
  platform::Error error_{""};  // why the folder could not be made
};

// Removes the folders of doctors that are gone from where ScratchFolder
// makes them: only folders of that name, of this user, whose doctor's pid
// is no running process; a folder that cannot be removed stays.
void RemoveStaleScratchFolders();

}  // namespace lumora_doctor::probing

#endif  // LUMORA_DOCTOR_SRC_PROBING_SCRATCH_FOLDER_H_
