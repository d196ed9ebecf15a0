// -----------------------------------------------------------------------------
// File: scratch_folder.h
// -----------------------------------------------------------------------------
//
// A private, empty temporary folder for a probed program to run in, removed
// with everything in it when the owner goes. Made under $TMPDIR (else /tmp)
// with mode 0700, so no other user reads what the program leaves there.
//
// Every scratch folder of one doctor is held by one ScratchFolders, so that
// a doctor that ends by a signal removes those still there (RemoveAll) once
// it has ended the programs that write into them: a scratch folder may hold
// what a probed program copied of its environment, the token included.
//
// Its name, "lumora-doctor-PID-XXXXXX", names the doctor that made it: a
// doctor killed outright (kill -9) cannot remove its folders, and the next
// one removes them at its start (RemoveStaleScratchFolders), never those of
// a doctor still running.
//
// Example:
//
//   ScratchFolders folders;                                       // the doctor's, for its whole run
//   ...
//   ScratchFolder scratch(folders);
//   platform::Result<std::string> work = scratch.Make("work");   // an empty folder inside it
//   if (!work.ok()) return work.error();
//   ...
//   folders.RemoveAll();                                          // on a signal, after the children died
//
// ScratchFolders is thread-safe; a ScratchFolder has one owner, and any
// thread may call RemoveAll while it lives.

#ifndef LUMORA_DOCTOR_SRC_PROBING_SCRATCH_FOLDER_H_
#define LUMORA_DOCTOR_SRC_PROBING_SCRATCH_FOLDER_H_

#include <mutex>
#include <set>
#include <string>

#include "platform/error.h"
#include "platform/result.h"

namespace lumora_doctor::probing {

class ScratchFolders {
 public:
  ScratchFolders() = default;
  // Removes what is still there, as RemoveAll.
  ~ScratchFolders();
  ScratchFolders(const ScratchFolders&) = delete;
  ScratchFolders& operator=(const ScratchFolders&) = delete;

  // Removes every scratch folder still there, with everything in it, and
  // makes none from now on: the doctor is ending. Waits for a folder being
  // made or removed on another thread. Call it only once the programs that
  // could write into the folders have ended; a folder that cannot be
  // removed stays.
  void RemoveAll();

 private:
  friend class ScratchFolder;
  std::mutex mu_;               // held while a folder is made, filled by Make or removed
  bool ending_ = false;         // guarded by mu_; RemoveAll has run
  std::set<std::string> held_;  // guarded by mu_; the folders made and not yet removed
};

class ScratchFolder {
 public:
  // Makes the folder among `folders`, which must outlive it; when that
  // fails, Make says why.
  explicit ScratchFolder(ScratchFolders& folders);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes the empty folder `name` (0700) inside and returns its path. Errors:
  // "make a temporary folder in DIR: CAUSE", "mkdir PATH: CAUSE", with the
  // cause "the doctor is ending" once RemoveAll has run.
  platform::Result<std::string> Make(const std::string& name) const;

 private:
  ScratchFolders& folders_;
  std::string path_;
  platform::Error error_{""};  // why the folder could not be made
};

// Removes the folders of doctors that are gone from where ScratchFolder
// makes them: only folders of that name, of this user, whose doctor's pid
// is no running process; a folder that cannot be removed stays.
void RemoveStaleScratchFolders();

}  // namespace lumora_doctor::probing

#endif  // LUMORA_DOCTOR_SRC_PROBING_SCRATCH_FOLDER_H_
