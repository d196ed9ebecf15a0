/*
 * Copies an executable into an install folder, and later removes it together with marked PATH
 * blocks in shell start-up files. Install resolves the folder and the source and builds the
 * suggested PATH line. It then calls CopyExecutable, which leaves alone a target that is the
 * source itself, probes any other existing target with `version` unless forced, and writes through
 * CopyInto's pending file. Uninstall probes and unlinks the target the same way, then strips
 * blocks from three start-up files with RemovePathBlock. DirOnPath only reports whether the folder
 * is already on a PATH value.
 */
#include "orvel-cli/path_install/path_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/fs/pending_file.h"
#include "platform/fs/temp_name.h"
#include "platform/process/run.h"
#include "platform/text/utf8.h"

namespace orvel::path_install {
namespace {

using platform::Error;
using platform::Result;
using platform::Status;

constexpr const char* kDefaultInstallDir = "/usr/local/bin";

// With a 100 ms limit this reads "<target> exists and did not answer `version` within 100 ms".
std::string TimedOut(const std::string& target, std::chrono::milliseconds timeout) {
  return target + " exists and did not answer `version` within " + std::to_string(timeout.count()) + " ms";
}

Result<std::string> InstallDir(const std::string& flag) {
  // A flag that is empty or only blanks means the default folder.
  if (platform::text::TrimSpace(flag).empty()) return platform::fs::Clean(kDefaultInstallDir);
  return platform::fs::Abs(flag);
}

Result<std::string> RunningExecutable() {
#if defined(__APPLE__)
  // The first call uses a PATH_MAX buffer. When that is too small, the call fails and stores the
  // needed size in `size`, so the buffer is grown and the call repeated once.
  uint32_t size = PATH_MAX;
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) {
    buf.resize(size);
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return Error("executable path unknown");
  }
  // The buffer was filled with NULs, so its length is cut at the first NUL after the path.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return platform::fs::Abs(buf);
#else
  return platform::fs::ReadLink("/proc/self/exe");
#endif
}

Result<std::string> HomeOr(const std::string& given) {
  if (!given.empty()) return platform::fs::Abs(given);
  std::string home = platform::fs::HomeDir();
  // With no given home and no home folder found, this fails. ManualPathLine then falls back to the
  // escaped folder, while Uninstall returns the error.
  if (home.empty()) return Error("$HOME is not defined");
  return platform::fs::Abs(home);
}

std::string EscapeDoubleQuoted(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Backslash, double quote, dollar and backquote keep their meaning inside shell double quotes,
    // so each gets a backslash: /opt/a$b becomes /opt/a\$b.
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

// Stat of `path`: nullopt when it does not exist.
Result<std::optional<struct stat>> StatIfExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return std::optional<struct stat>(st);
  // ENOTDIR means a file stands where a folder of the path should be, so the target cannot exist
  // and counts as absent rather than as an error.
  if (errno == ENOENT || errno == ENOTDIR) return std::optional<struct stat>();
  return Error::FromErrno(errno, "stat " + path);
}

// Copies of older builds were written as ".orvel-cli-XXXXXX" and held no
// lock; such a copy takes seconds, so one an hour old was left by a killed
// run. Best effort.
void RemoveLegacyTemporaries(const std::string& dir) {
  constexpr std::string_view kPrefix = ".orvel-cli-";
  constexpr time_t kStaleAfterSeconds = 3600;
  const time_t now = ::time(nullptr);
  for (const std::string& name : platform::fs::EntryNames(dir)) {
    if (!platform::fs::IsTempName(name, kPrefix)) continue;
    struct stat st {};
    const std::string path = platform::fs::Join({dir, name});
    // lstat does not follow links, so S_ISREG rejects links as well as folders. An entry goes only
    // when more than 3600 s have passed since its last modification, and a failed unlink is
    // ignored.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > kStaleAfterSeconds) {
      ::unlink(path.c_str());
    }
  }
}

// Writes `src` under a pending temporary beside `target` (which also removes
// the temporaries that killed runs left there), makes it 0755 and renames it
// over the target.
Status CopyInto(const std::string& src, const std::string& target) {
  PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::Dir(target), 0755));
  // The source is read whole before any temporary exists, so an unreadable source leaves nothing
  // in the target folder.
  auto data = platform::fs::ReadFile(src);
  if (!data.ok()) return data.error();
  RemoveLegacyTemporaries(platform::fs::Dir(target));
  auto file = platform::fs::PendingFile::Create(target);
  if (!file.ok()) return file.error();
  PLATFORM_RETURN_IF_ERROR(file->Write(*data));
  return file->Commit(0755, /*sync=*/true);
}

Status CopyExecutable(const std::string& src, const std::string& target, bool force,
                      std::chrono::milliseconds probe_timeout) {
  struct stat src_st {};
  // stat follows links, so a source that is a link to the binary is accepted, and its inode is the
  // one compared with the target below.
  if (::stat(src.c_str(), &src_st) != 0) return Error::FromErrno(errno, "stat " + src);
  if (S_ISDIR(src_st.st_mode)) return Error(src + " is a directory, not an executable");
  auto existing = StatIfExists(target);
  if (!existing.ok()) return existing.error();
  if (existing->has_value()) {
    const struct stat& t = **existing;
    // The same device and inode mean the target already is the source, for example an installed
    // copy installing itself. Nothing is written and Install still reports success.
    if (t.st_dev == src_st.st_dev && t.st_ino == src_st.st_ino) return platform::OkStatus();
    // With force the probe is skipped, so a target is never run before being replaced.
    if (!force) {
      const Probe probe = ProbeOrvelCLI(target, probe_timeout);
      if (probe == Probe::kTimedOut) return Error(TimedOut(target, probe_timeout) + "; pass --force to overwrite");
      // kOther covers a failed start, a non-zero status and output lacking either marker.
      if (probe != Probe::kOrvelCLI) {
        return Error(target + " exists and is not a orvel-cli binary; pass --force to overwrite");
      }
    }
  }
  return CopyInto(src, target);
}

enum class BlockResult { kNone, kRemoved, kUnterminated };

// Trailing LF and CR are stripped, so a marker line ending in CRLF, or ending the file without a
// newline, still matches. Any other difference, such as leading blanks, does not.
bool IsMarker(std::string_view line, std::string_view marker) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line == marker;
}

Result<BlockResult> RemovePathBlock(const std::string& path) {
  auto text = platform::fs::ReadFile(path);
  if (!text.ok()) {
    // A missing start-up file is not an error; it simply has no block.
    if (text.error().Is(platform::kNotFound)) return BlockResult::kNone;
    return text.error();
  }
  std::string kept;
  bool in_block = false, found = false;
  size_t pos = 0;
  while (pos < text->size()) {
    size_t end = text->find('\n', pos);
    // Each line keeps its own terminator, and a last line without one runs to the end. The kept
    // lines therefore rejoin into the original bytes minus the block:
    // "a\n<start>\r\nx\n<end>\nb\r\nc" becomes "a\nb\r\nc".
    size_t next = end == std::string::npos ? text->size() : end + 1;
    std::string_view line = std::string_view(*text).substr(pos, next - pos);
    pos = next;
    // A start marker is only looked for outside a block. Inside one, every line up to the end
    // marker is dropped, including another start marker. Several complete blocks in one file are
    // all removed.
    if (!in_block && IsMarker(line, kStartMarker)) {
      in_block = found = true;
      continue;
    }
    if (in_block) {
      if (IsMarker(line, kEndMarker)) in_block = false;
      continue;
    }
    kept.append(line);
  }
  if (!found) return BlockResult::kNone;
  // Without its end marker the block's extent is unknown: what follows the
  // start may be the user's own lines, so nothing is removed.
  if (in_block) return BlockResult::kUnterminated;
  // The start-up file is only rewritten when a complete block was found.
  PLATFORM_RETURN_IF_ERROR(platform::fs::AtomicReplaceBehindLinks(path, kept, 0644));
  return BlockResult::kRemoved;
}

}  // namespace

std::string ManualPathLine(const std::string& install_dir, const std::string& home, const std::string& shell) {
  // An empty shell argument falls back to $SHELL. With SHELL unset, the name is empty and the
  // export form is used.
  std::string sh = shell.empty() ? std::string(std::getenv("SHELL") != nullptr ? std::getenv("SHELL") : "") : shell;
  std::string shell_name = platform::fs::Base(sh);
  std::string value;
  auto home_dir = HomeOr(home);
  // The folder is cleaned first, so "/h/.local/bin/" with home "/h" also matches.
  if (home_dir.ok() && platform::fs::Clean(install_dir) == platform::fs::Join({*home_dir, ".local/bin"})) {
    value = "$HOME/.local/bin";
  } else {
    value = EscapeDoubleQuoted(install_dir);
  }
  // Only the base name counts: "/usr/bin/fish" gives the fish form.
  if (shell_name == "fish") return "fish_add_path \"" + value + "\"";
  return "export PATH=\"" + value + ":$PATH\"";
}

Probe ProbeOrvelCLI(const std::string& path, std::chrono::milliseconds timeout) {
  platform::process::RunOptions opts;
  opts.program = path;
  opts.args = {"version"};
  // The child gets a fresh environment holding only PATH and LANG, so variables of this process do
  // not reach it.
  opts.clear_env = true;
  opts.env = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C"}};
  // Stderr is merged, so markers printed there count too, and output is capped at 64 KiB.
  opts.merge_stderr = true;
  opts.stdout_limit = 64 * 1024;
  opts.timeout = timeout;
  opts.wait_delay = std::chrono::milliseconds(200);
  auto run = platform::process::Run(platform::cancel::Background(), opts);
  // A run that timed out is reported as such before its status is looked at, so a slow file is not
  // called foreign.
  if (run.ok() && run->timed_out) return Probe::kTimedOut;
  if (!run.ok() || !run->status.success()) return Probe::kOther;
  // Both markers must appear somewhere in the output, in any order, after a successful exit.
  return run->stdout_text.find("Version:") != std::string::npos && run->stdout_text.find("GitRev:") != std::string::npos
             ? Probe::kOrvelCLI
             : Probe::kOther;
}

bool DirOnPath(const std::string& dir, const std::string& path_env) {
  const std::string want = platform::fs::Clean(dir);
  struct stat dir_st {};
  const bool dir_known = ::stat(want.c_str(), &dir_st) == 0;
  size_t pos = 0;
  // The bound is <= so that an empty entry after a final colon is still visited. An empty path_env
  // yields one empty entry, and the loop ends once pos passes the size.
  while (pos <= path_env.size()) {
    size_t colon = path_env.find(':', pos);
    if (colon == std::string::npos) colon = path_env.size();
    const std::string entry = path_env.substr(pos, colon - pos);
    pos = colon + 1;
    // Empty and relative entries are skipped, since they depend on the working folder.
    if (entry.empty() || entry.front() != '/') continue;
    if (platform::fs::Clean(entry) == want) return true;
    struct stat st {};
    // When the cleaned text differs, an entry can still be the same folder if stat gives the same
    // device and inode. This is only tried when the folder itself exists, so a missing folder can
    // match by text alone.
    if (dir_known && ::stat(entry.c_str(), &st) == 0 && st.st_dev == dir_st.st_dev && st.st_ino == dir_st.st_ino) {
      return true;
    }
  }
  return false;
}

Result<InstallOutcome> Install(const InstallRequest& req) {
  auto dir = InstallDir(req.install_dir);
  if (!dir.ok()) return dir.error();
  auto src = req.executable.empty() ? RunningExecutable() : platform::fs::Abs(req.executable);
  if (!src.ok()) return src.error();
  InstallOutcome out;
  out.install_dir = *dir;
  out.target = platform::fs::Join({*dir, "orvel-cli"});
  out.manual_path_line = ManualPathLine(*dir, req.home, req.shell);
  // Any copy error returns with no outcome, so the PATH check below runs only after a successful
  // copy.
  PLATFORM_RETURN_IF_ERROR(CopyExecutable(*src, out.target, req.force, req.probe_timeout));
  out.installed = true;
  const char* path_env = std::getenv("PATH");
  // An explicit path_env, even an empty one, wins over $PATH. With PATH unset, an empty value is
  // checked, and it matches nothing.
  out.on_path = DirOnPath(*dir, req.path_env.value_or(path_env != nullptr ? path_env : ""));
  // modify_path is only echoed back; nothing here edits a start-up file.
  out.path_change_requested = req.modify_path;
  return out;
}

Result<UninstallOutcome> Uninstall(const UninstallRequest& req) {
  auto dir = InstallDir(req.install_dir);
  if (!dir.ok()) return dir.error();
  UninstallOutcome out;
  out.target = platform::fs::Join({*dir, "orvel-cli"});
  auto existing = StatIfExists(out.target);
  if (!existing.ok()) return existing.error();
  if (existing->has_value()) {
    // With force the file is taken as this tool without being run.
    const Probe probe = req.force ? Probe::kOrvelCLI : ProbeOrvelCLI(out.target, req.probe_timeout);
    if (probe == Probe::kOrvelCLI) {
      // A failed unlink returns at once, before any start-up file is touched.
      if (::unlink(out.target.c_str()) != 0) return Error::FromErrno(errno, "remove " + out.target);
      out.removed = true;
    } else {
      // A file too slow to answer may well be ours on a busy machine: it is
      // kept, and said to have timed out rather than to be foreign.
      out.skipped = true;
      out.timed_out = probe == Probe::kTimedOut;
    }
  }
  // The home is resolved after the target is handled, so a missing home fails the call even when
  // the target was already deleted.
  auto home = HomeOr(req.home);
  if (!home.ok()) return home.error();
  // The files are handled in this order. An error in one returns at once, leaving earlier files
  // rewritten and later ones untouched.
  for (const char* rel : {".zshrc", ".bashrc", ".config/fish/config.fish"}) {
    std::string path = platform::fs::Join({*home, rel});
    auto r = RemovePathBlock(path);
    if (!r.ok()) return r.error();
    if (*r == BlockResult::kRemoved) out.changed_files.push_back(path);
    if (*r == BlockResult::kUnterminated) out.unterminated_files.push_back(path);
  }
  return out;
}

}  // namespace orvel::path_install
