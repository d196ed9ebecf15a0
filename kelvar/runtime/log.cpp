/*
 * Builds each record as one JSON object in a string, with fields in call order, and writes the
 * finished line under one mutex to the installed sink or to standard error. The level threshold is
 * an atomic, so filtering takes no lock. A record decides at construction whether it is active.
 * Msg appends time and message, closes the object, writes it and then deactivates the record.
 */
#include "kelvar/runtime/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include "platform/json/json.h"

namespace kelvar::runtime::log {
namespace {

// Holds the Level as an int, so Enabled compares plain integers: with the default kInfo (1),
// kDebug (0) is dropped and kWarn (2) is written.
std::atomic<int> g_level{static_cast<int>(Level::kInfo)};

// The logger's one lock: guards the sink and keeps lines whole.
std::mutex& SinkMutex() {
  static std::mutex mu;
  return mu;
}

Sink& CurrentSink() {
  static Sink sink;
  return sink;
}

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarn: return "warn";
    case Level::kError: return "error";
    case Level::kDisabled: break;
  }
  return "disabled";
}

std::string UtcNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  // gmtime_r fills the caller's own tm, so concurrent records do not share one static buffer; the
  // stamp has whole seconds and a trailing Z.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void Write(const std::string& line) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (CurrentSink()) {
    CurrentSink()(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace

void SetLevel(Level level) { g_level.store(static_cast<int>(level), std::memory_order_relaxed); }

bool Enabled(Level level) {
  // kDisabled is excluded on its own, so a record built at that level is never written, whatever
  // the threshold.
  return level != Level::kDisabled && static_cast<int>(level) >= g_level.load(std::memory_order_relaxed);
}

void SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  CurrentSink() = std::move(sink);
}

Record::Record(Level level) : active_(Enabled(level)) {
  if (!active_) return;
  line_ = "{\"level\":";
  platform::json::AppendQuoted(&line_, LevelName(level));
}

// Key does not check active_; each public caller checks it first, so a disabled record never grows
// its string.
void Record::Key(std::string_view key) {
  line_.push_back(',');
  platform::json::AppendQuoted(&line_, key);
  line_.push_back(':');
}

Record& Record::Str(std::string_view key, std::string_view value) {
  if (!active_) return *this;
  Key(key);
  platform::json::AppendQuoted(&line_, value);
  return *this;
}

Record& Record::Int(std::string_view key, int64_t value) {
  if (!active_) return *this;
  Key(key);
  line_ += std::to_string(value);
  return *this;
}

Record& Record::RawJson(std::string_view key, std::string_view json) {
  if (!active_) return *this;
  Key(key);
  line_ += json;
  return *this;
}

Record& Record::Err(const platform::Error& error) { return Str("error", error.text()); }

void Record::Msg(std::string_view message) {
  if (!active_) return;
  Str("time", UtcNow());
  Str("message", message);
  line_.push_back('}');
  Write(line_);
  // Clearing active_ turns any later call on this record into a no-op, so one record writes at
  // most one line.
  active_ = false;
}

}  // namespace kelvar::runtime::log
