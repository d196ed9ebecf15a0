// -----------------------------------------------------------------------------
// File: command_files.h
// -----------------------------------------------------------------------------
//
// The credential files a command the person is asked to approve names in
// its words: `cat ~/.pgpass`, `head -n 5 "$HOME/.netrc"`, `grep x
// ~/.aws/credentials`, `curl --netrc-file=~/.netrc ...`. A file counts by
// the very rule read_file asks by (credential_files.h), under either of its
// names: the path as written (a leading "~", "$HOME" or "${HOME}" read as
// the home) and, when it exists, where it really lies. Such a command is
// asked about as a read of that file is, and what the file holds is masked
// in its output wherever it goes (command_masks.h).
//
// Words are taken as the shell gives them to the programs it starts
// (shell_words.h); a word "NAME=VALUE" also names VALUE; options ("-n")
// and addresses ("https://host/gpg.key") name no file. A file reached
// otherwise (a glob, a variable other than HOME, a program that reads it
// unnamed) is not seen: this finds what a command says, not what it does.
//
// Example:
//
//   CommandFiles files = CredentialFilesNamed(CommandWords(command_line));
//   if (!files.credential_files.empty()) non_standard = true;  // an explicit "y"
//   ReadFile(files.credential_files[0].path);                    // "~/.pgpass" as /home/me/.pgpass

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_COMMAND_FILES_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_COMMAND_FILES_H_

#include <string>
#include <vector>

#include "lumora-doctor/src/redaction/redact.h"

namespace lumora_doctor::repair::tools {

struct CredentialFile {
  std::string written;                                       // the word, or the part after "=" of a word, as written
  std::string path;                                          // that path with the home read as the shell reads it
  redaction::FileKind kind = redaction::FileKind::kUnknown;  // its format, as its names tell
};

struct CommandFiles {
  // The credential files named, each once (by what is written), in the
  // order written.
  std::vector<CredentialFile> credential_files;
};

// The credential files `words` (a command's words, quotes removed) name.
// Reads the file system to learn where each named path really lies.
CommandFiles CredentialFilesNamed(const std::vector<std::string>& words);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_COMMAND_FILES_H_
