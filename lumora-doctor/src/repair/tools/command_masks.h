// -----------------------------------------------------------------------------
// File: command_masks.h
// -----------------------------------------------------------------------------
//
// The masks of a command that names credential files (command_files.h):
// the session's masks, and the secrets each file holds, read from the file
// before the person is asked and found by the rules read_file masks it by
// (SecretMasks::FindFileSecrets). Whatever part of the file the command
// prints, and in whatever shape (`tail -n 3 ~/.ssh/id_ed25519`, `cut -d:
// -f5 ~/.pgpass`), those secrets are masked on the terminal, in the log and
// for the model, while the lines of ordinary files printed beside it stay
// whole. A file the doctor cannot read (gone, not a regular file, not
// readable, or larger than read_file reads: kMaxReadBytes) has secrets no one
// knows: the question says so, and the rules of its format (a .pgpass
// line, a .netrc password) apply to all the output, as far as they reach.
//
// Example:
//
//   CommandMasks masks = MasksForCommand(files, context.masks);
//   if (!masks.unread.empty()) note += "; the doctor cannot read ...";
//   RunApprovedCommand({..., masks.kind}, console, masks.get(), stop);

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_COMMAND_MASKS_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_COMMAND_MASKS_H_

#include <optional>
#include <string>
#include <vector>

#include "lumora-doctor/src/redaction/redact.h"
#include "lumora-doctor/src/repair/tools/command_files.h"
#include "lumora-doctor/src/repair/tools/masks.h"

namespace lumora_doctor::repair::tools {

struct CommandMasks {
  // The session's masks with the files' secrets; none when the session
  // masks nothing.
  std::optional<SecretMasks> masks;
  // The files (as written) the doctor could not read whole.
  std::vector<std::string> unread;
  // The formats of those files, whose rules apply to all the output.
  redaction::FileKind kind = redaction::FileKind::kUnknown;

  const SecretMasks* get() const { return masks ? &*masks : nullptr; }
};

// Reads each file of `files` and makes the masks of the command's output
// from `session` (null: nothing is masked, the files are only read).
CommandMasks MasksForCommand(const CommandFiles& files, const SecretMasks* session);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_COMMAND_MASKS_H_
