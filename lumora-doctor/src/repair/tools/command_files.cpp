#include "lumora-doctor/src/repair/tools/command_files.h"

#include <algorithm>

#include "lumora-doctor/src/repair/tools/credential_files.h"
#include "lumora-doctor/src/repair/tools/model_path.h"
#include "platform/fs/path.h"

namespace lumora_doctor::repair::tools {
namespace {

// `word` with a leading "~", "$HOME" or "${HOME}" (alone or before a "/")
// read as the home, as the shell that runs the command reads them.
std::string Expanded(const std::string& word) {
  for (const std::string_view home : {"$HOME", "${HOME}"}) {
    if (word == home || (word.starts_with(home) && word[home.size()] == '/')) {
      return ExpandHome("~" + word.substr(home.size()));
    }
  }
  return ExpandHome(word);
}

// An option ("-n", "--verbose") or an address ("https://host/gpg.key"):
// no local file by that name is meant.
bool NamesNoFile(std::string_view word) {
  return word.empty() || word.starts_with('-') || word.find("://") != std::string_view::npos;
}

// The paths a word may name, the likelier first: the value of "NAME=VALUE"
// ("--netrc-file=~/.netrc", "PGPASSFILE=~/.pgpass"), and the word itself.
std::vector<std::string> PathsIn(const std::string& word) {
  std::vector<std::string> paths;
  const size_t equals = word.find('=');
  if (equals != std::string::npos && !NamesNoFile(word.substr(equals + 1))) paths.push_back(word.substr(equals + 1));
  if (!NamesNoFile(word)) paths.push_back(word);
  return paths;
}

}  // namespace

CommandFiles CredentialFilesNamed(const std::vector<std::string>& words) {
  CommandFiles files;
  const std::string auth = ResolvedAuthPath();
  for (const std::string& word : words) {
    for (const std::string& path : PathsIn(word)) {
      const std::string expanded = Expanded(path);
      // Where the path really lies; empty when it leads nowhere.
      const std::string resolved = platform::fs::EvalSymlinks(expanded).value_or("");
      if (!NamesCredentialFile(expanded, resolved, auth)) continue;
      if (std::none_of(files.credential_files.begin(), files.credential_files.end(),
                       [&path](const CredentialFile& file) { return file.written == path; })) {
        files.credential_files.push_back({path, expanded, FileKindOf(expanded, resolved)});
      }
      break;  // one file per word
    }
  }
  return files;
}

}  // namespace lumora_doctor::repair::tools
