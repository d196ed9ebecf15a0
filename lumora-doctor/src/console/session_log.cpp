/*
 * Writes the per-run transcript. CreateSessionLog makes the folder and opens an append-only file,
 * InitSessionLog installs one sink process-wide through an atomic pointer, and ProcessSessionLog
 * returns that sink or a file-less fallback. Console strips and masks each line before LogLine
 * masks token shapes again and writes it.
 */
#include "lumora-doctor/src/console/session_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include <re2/re2.h>

#include "lumora-doctor/src/console/terminal_text.h"
#include "lumora-doctor/src/host/os_error.h"
#include "lumora-doctor/src/host/product_home.h"
#include "lumora-doctor/src/redaction/unicode_space.h"
#include "platform/fs/files.h"

namespace lumora_doctor::console {
namespace {

// The key prefixes start a word: inside one ("python3-flask-sqlalchemy-...")
// they are part of an ordinary name.
struct LogMasks {
  RE2 product_key{"\\blm-[0-9a-fA-F]{16,}"};
  RE2 bearer{"(?i)bearer[" + std::string(redaction::kUnicodeSpaceClass) + "]+[A-Za-z0-9._\\-]{20,}"};
  // Example: in "flask-sqlalchemy" the "sk-" follows the word character "a", so \b fails and
  // nothing is masked.
  RE2 secret_key{"\\bsk-[A-Za-z0-9_\\-]{20,}"};
};

const LogMasks& Masks() {
  static const LogMasks masks;  // compiled once, race-free
  return masks;
}

// Atomic because ProcessSessionLog may be read on another thread while InitSessionLog installs;
// null means none installed.
std::atomic<SessionLog*>& InstalledSink() {
  static std::atomic<SessionLog*> sink{nullptr};
  return sink;
}

}  // namespace

SessionLog::~SessionLog() {
  if (fd_ >= 0) close(fd_);
}

void SessionLog::LogLine(std::string_view text) {
  if (fd_ < 0) return;
  // Masking and formatting run outside the lock; only the write is serialized, and the line feed
  // joins the record so one WriteAll carries both.
  std::string record = ForLog(MaskLogSecrets(text));
  record += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  (void)platform::fs::WriteAll(fd_, record);  // a lost line is not fatal; later lines are still tried
}

std::string StripAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && !((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z'))) ++j;
      // No letter follows: the rest is dropped, so "abc\x1b[1" becomes "abc".
      i = j < text.size() ? j + 1 : text.size();
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::string MaskLogSecrets(std::string_view text) {
  const LogMasks& masks = Masks();
  std::string out(text);
  // Each pattern runs on the previous result; "(redacted)" holds parentheses, which no pattern
  // admits, so it is not matched again.
  RE2::GlobalReplace(&out, masks.product_key, "(redacted)");
  RE2::GlobalReplace(&out, masks.bearer, "(redacted)");
  RE2::GlobalReplace(&out, masks.secret_key, "(redacted)");
  return out;
}

std::string SessionLogFileName(std::chrono::system_clock::time_point start) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(start);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char name[64];
  std::strftime(name, sizeof(name), "%Y%m%d-%H%M%S", &utc);
  return std::string(name) + ".log";
}

std::unique_ptr<SessionLog> CreateSessionLog(const std::string& dir, std::chrono::system_clock::time_point start,
                                             std::ostream& warnings, std::string* path) {
  path->clear();
  platform::Status made = platform::fs::MakeDirs(dir, 0700);
  if (!made.ok()) {
    warnings << "warning: could not create log dir " << dir << ": " << host::OsErrorText(made.error())
             << " \xe2\x80\x94 continuing without file log\n";
    return std::make_unique<SessionLog>();
  }
  std::string file = host::JoinPath(dir, SessionLogFileName(start));
  // Mode 0600 applies only when the file is created; O_APPEND lets a run in the same second add to
  // it, and O_CLOEXEC closes it on exec.
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    warnings << "warning: could not open log file " << file << ": " << platform::Error::ErrnoText(errno) << "\n";
    return std::make_unique<SessionLog>();
  }
  *path = file;
  return std::make_unique<SessionLog>(fd);
}

SessionLog& ProcessSessionLog() {
  static SessionLog empty;
  // Acquire pairs with InitSessionLog's exchange, so a thread seeing the pointer sees the fully
  // built sink.
  SessionLog* sink = InstalledSink().load(std::memory_order_acquire);
  return sink != nullptr ? *sink : empty;
}

bool InitSessionLog(std::unique_ptr<SessionLog> sink) {
  SessionLog* expected = nullptr;
  // Succeeds only while nothing is installed; otherwise `sink` keeps its file and closes it on
  // return.
  if (!InstalledSink().compare_exchange_strong(expected, sink.get(), std::memory_order_acq_rel)) return false;
  (void)sink.release();  // the installed sink lives until the process ends
  return true;
}

std::optional<std::string> OpenSessionLog(std::ostream& warnings) {
  std::string path;
  auto sink = CreateSessionLog(host::JoinPath(host::LumoraHome(), "doctor-logs"), std::chrono::system_clock::now(),
                               warnings, &path);
  InitSessionLog(std::move(sink));
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace lumora_doctor::console
