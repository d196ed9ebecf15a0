/*
 * Reads up to kMaxReadBytes of each credential file. Files that fail or are cut short go into
 * `unread`, and their kinds are OR-ed. Whatever was read feeds the session's secret finder, and
 * those secrets are added to a copy of the session's masks.
 */
#include "lumora-doctor/src/repair/tools/command_masks.h"

#include <utility>

#include "lumora-doctor/src/repair/tools/read_target.h"
#include "platform/fs/files.h"

namespace lumora_doctor::repair::tools {

CommandMasks MasksForCommand(const CommandFiles& files, const SecretMasks* session) {
  CommandMasks out;
  redaction::FileSecrets secrets;
  for (const CredentialFile& file : files.credential_files) {
    platform::Result<platform::fs::FileHead> head = platform::fs::ReadFileHead(file.path, kMaxReadBytes);
    // `cut` marks a file longer than kMaxReadBytes.
    if (!head.ok() || head->cut) {
      out.unread.push_back(file.written);
      out.kind = out.kind | file.kind;
    }
    // What was read of a file too large is masked all the same.
    if (head.ok() && session != nullptr) session->FindFileSecrets(head->data, file.kind, secrets);
  }
  if (session != nullptr) {
    out.masks = *session;
    if (!secrets.empty()) out.masks->AddFileSecrets(std::move(secrets));
  }
  return out;
}

}  // namespace lumora_doctor::repair::tools
