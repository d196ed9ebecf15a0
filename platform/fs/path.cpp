/*
 * Lexical path manipulation over "/"-separated strings, plus a few system lookups. Clean does most
 * of the work: Join, Abs and Dir pass the strings they build through it, and Rel cleans both
 * inputs before walking them element by element. The system-facing functions wrap POSIX calls that
 * allocate or fill buffers, and they turn a failure into an Error built from errno.
 */
#include "platform/fs/path.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace platform::fs {

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  // `dotdot` is where ".." may no longer back up: just past the root, or past
  // the leading ".." elements of a relative path.
  size_t r = 0;
  size_t dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  // The loop makes one pass, with r reading path and out holding the result. Each iteration
  // consumes one slash, one "." element, one ".." element or one ordinary name.
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      // An element past dotdot exists, so cut back to the slash before the last one, or to dotdot
      // itself: "a/b" becomes "a", "a" becomes "", and "/a" becomes "/".
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      // A separator goes before the name unless out is only the root or still empty.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  // When everything cancels, as in "abc/..", the result is ".".
  if (out.empty()) return ".";
  return out;
}

namespace {

template <typename Range>
std::string JoinRange(const Range& elems) {
  std::string joined;
  bool started = false;
  for (const auto& e : elems) {
    // Leading empty elements are skipped so that no stray "/" starts the result. Later empty
    // elements add a slash that Clean folds away, so {"a","","b"} gives "a/b".
    if (!started && e.empty()) continue;
    if (started) joined.push_back('/');
    joined.append(e);
    started = true;
  }
  return started ? Clean(joined) : std::string();
}

Error CantMakeRelative(std::string_view base, std::string_view target) {
  return Error("Rel: can't make " + std::string(target) + " relative to " + std::string(base), kInvalidArgument);
}

}  // namespace

std::string Join(std::initializer_list<std::string_view> elems) { return JoinRange(elems); }

std::string Join(const std::vector<std::string>& elems) { return JoinRange(elems); }

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  // getcwd with a null buffer and size 0 allocates the string, and the unique_ptr releases it with
  // free.
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (cwd == nullptr) return Error::FromErrno(errno, "getwd");
  return Join({cwd.get(), path});
}

Result<std::string> Rel(std::string_view base_path, std::string_view target_path) {
  std::string base = Clean(base_path);
  const std::string target = Clean(target_path);
  // This return also keeps the walk below finite. Two equal cleaned paths would otherwise keep
  // matching empty elements at their ends.
  if (target == base) return std::string(".");
  // An empty base has no elements, so the walk leaves the target whole: Rel(".", "a/b") is "a/b".
  if (base == ".") base.clear();
  if (IsAbs(base) != IsAbs(target)) return CantMakeRelative(base_path, target_path);

  // Move [b0, bi) and [t0, ti) over equal leading elements until they differ.
  const size_t bl = base.size();
  const size_t tl = target.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && target[ti] != '/') ++ti;
    // For "ab/cd" against "ab/cde", "ab" matches and then "cd" and "cde" differ, which leaves b0
    // and t0 at 3.
    if (target.compare(t0, ti - t0, base, b0, bi - b0) != 0) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // A leftover ".." means base starts above the shared prefix, whose names are unknown, so
  // Rel("..", "a") fails.
  if (base.compare(b0, bi - b0, "..") == 0) return CantMakeRelative(base_path, target_path);
  // When base is used up, the rest of the target is the answer: "/" to "/a/b" gives "a/b".
  if (b0 == bl) return target.substr(t0);

  // Base elements are left: go up once for each, then down into the target.
  std::string rel = "..";
  // The remaining base elements are one more than their slashes, so "c/d" left over yields
  // "../..".
  for (size_t i = b0; i < bl; ++i) {
    if (base[i] == '/') rel += "/..";
  }
  if (t0 != tl) {
    rel.push_back('/');
    rel.append(target, t0);
  }
  return rel;
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (path.empty()) return "/";
  return std::string(path);
}

std::string Dir(std::string_view path) {
  const size_t slash = path.rfind('/');
  // Keeping the final slash lets "/foo" clean to "/". With no slash, Clean of the empty view gives
  // ".".
  return Clean(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string Ext(std::string_view path) {
  // The backward scan stops at the last slash, so dots in folder names never count.
  for (size_t i = path.size(); i > 0 && path[i - 1] != '/'; --i) {
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return {};
}

Result<std::string> EvalSymlinks(std::string_view path) {
  const std::string p(path);
  // realpath with a null buffer allocates its result and returns null with errno set on failure.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(p.c_str(), nullptr), &std::free);
  if (resolved == nullptr) return Error::FromErrno(errno, "lstat " + p);
  return std::string(resolved.get());
}

Result<std::string> ReadLink(std::string_view path) {
  const std::string p(path);
  std::string target(256, '\0');
  for (;;) {
    // readlink writes no terminating NUL and returns the byte count, so the buffer size caps what
    // one call can read.
    const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0) return Error::FromErrno(errno, "readlink " + p);
    // A target that fills the buffer may have been cut: read again with room.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    // A 300-byte target fills the 256-byte buffer, so the buffer doubles to 512 and the target
    // fits.
    target.resize(target.size() * 2);
  }
}

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  return AccountHomeDir();
}

std::string AccountHomeDir() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it reports no limit, and then 16384 bytes are used.
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // Any lookup failure, or an entry with no home directory, yields "".
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

}  // namespace platform::fs
