// -----------------------------------------------------------------------------
// File: path_install.h
// -----------------------------------------------------------------------------
//
// Putting the running orvel-cli on the PATH and taking it off again.
//
// Install copies the executable to <dir>/orvel-cli (default /usr/local/bin)
// under a temporary name in that folder (".orvel-cli.tmp-XXXXXX", see
// platform/fs/pending_file.h), sets mode 0755 and renames it into place, so
// the target is replaced in one step or not at all. Temporaries that killed
// installs left there are removed first: those no live install holds, and
// the ".orvel-cli-XXXXXX" files of older builds once an hour old. It never edits
// shell start-up files; it only says what line would put the folder on the
// PATH. A file already at the target is overwritten only when it is an
// earlier copy of this tool (it answers `version` like we do) or with
// `force`; with `force` it is never started. A file that does not answer
// within the probe's time limit is not judged either way: install refuses and
// uninstall keeps it, both saying that it timed out.
//
// Uninstall deletes the target when it is this tool (or with `force`) and
// removes the PATH blocks ("# >>> orvel-cli PATH >>>" ... "# <<< orvel-cli
// PATH <<<") from ~/.zshrc, ~/.bashrc and ~/.config/fish/config.fish. A block
// whose end marker is missing is left alone: everything after its start
// might be the user's own text. Start-up files are rewritten atomically with
// their mode, and a start-up file that is a symbolic link is rewritten at its
// target.
//
// Example:
//
//   auto done = path_install::Install({.install_dir = "/home/a/.local/bin", .modify_path = false});
//   if (!done.ok()) return done.error();
//   out << done->manual_path_line;   // export PATH="$HOME/.local/bin:$PATH"
//
// Functions touch only the paths named (and our temporaries beside the
// target); they are safe to call from any
// thread, but two processes installing at once leave either copy.

#ifndef ORVEL_CLI_PATH_INSTALL_PATH_INSTALL_H_
#define ORVEL_CLI_PATH_INSTALL_PATH_INSTALL_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace orvel::path_install {

inline constexpr const char* kStartMarker = "# >>> orvel-cli PATH >>>";
inline constexpr const char* kEndMarker = "# <<< orvel-cli PATH <<<";
// How long a file at the target has to answer `version`.
inline constexpr std::chrono::milliseconds kProbeTimeout = std::chrono::seconds(5);

struct InstallRequest {
  std::string install_dir{};  // "" means /usr/local/bin
  std::string executable{};   // "" means the running executable
  std::string home{};         // "" means the user's home
  std::string shell{};        // "" means $SHELL
  bool force = false;
  bool modify_path = true;
  std::optional<std::string> path_env{};  // the PATH to look in; unset means $PATH
  std::chrono::milliseconds probe_timeout = kProbeTimeout;
};

struct InstallOutcome {
  std::string install_dir;
  std::string target;
  bool installed = false;
  bool path_change_requested = false;
  bool on_path = false;  // the install directory is an entry of the PATH
  std::string manual_path_line;
};

struct UninstallRequest {
  std::string install_dir{};
  std::string home{};
  bool force = false;
  std::string shell{};
  std::chrono::milliseconds probe_timeout = kProbeTimeout;
};

struct UninstallOutcome {
  std::string target;
  bool removed = false;                         // the file at the target was deleted
  bool skipped = false;                         // a file that is not this tool was left in place
  bool timed_out = false;                       // ... or one that did not answer in time
  std::vector<std::string> changed_files;       // start-up files that lost a block
  std::vector<std::string> unterminated_files;  // start-up files left alone: no end marker
};

// Copies the executable (see the file comment). Errors: the OS's, "<src> is
// a directory, not an executable", "<target> exists and is not a orvel-cli
// binary; pass --force to overwrite", "<target> exists and did not answer
// `version` within <N> ms; pass --force to overwrite".
platform::Result<InstallOutcome> Install(const InstallRequest& request);

// Removes the copy and the PATH blocks (see the file comment).
platform::Result<UninstallOutcome> Uninstall(const UninstallRequest& request);

enum class Probe { kOrvelCLI, kOther, kTimedOut };

// kOrvelCLI when `path` runs, answers the single argument "version" with
// status 0 and prints both "Version:" and "GitRev:"; kTimedOut when it has not
// ended within `timeout`; else kOther. The file runs with no standard input
// and a minimal environment.
Probe ProbeOrvelCLI(const std::string& path, std::chrono::milliseconds timeout = kProbeTimeout);

// True when `dir` (absolute) is one of the folders of `path_env` (a PATH
// value): the same text once cleaned, or the same folder reached another way
// (a link). Relative and empty entries name the working folder, never `dir`.
bool DirOnPath(const std::string& dir, const std::string& path_env);

// `fish_add_path "<dir>"` for fish, else `export PATH="<dir>:$PATH"`;
// <dir> is "$HOME/.local/bin" for that folder, else the folder with \ " $
// and ` escaped.
std::string ManualPathLine(const std::string& install_dir, const std::string& home, const std::string& shell);

}  // namespace orvel::path_install

#endif  // ORVEL_CLI_PATH_INSTALL_PATH_INSTALL_H_
