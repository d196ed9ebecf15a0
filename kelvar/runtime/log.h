// -----------------------------------------------------------------------------
// File: log.h
// -----------------------------------------------------------------------------
//
// The framework's structured logger: one JSON object per line, by default to
// standard error, filtered by one process-wide level. `kelvar-server` sets the
// level to kDisabled at start, so its records cost one atomic load each and
// nothing is written.
//
// Example:
//
//   log::Info().Str("event_type", "tool_start").Int("step", 2).Msg("agent event");
//   // {"level":"info","event_type":"tool_start","step":2,"time":"2024-05-01T10:00:00Z","message":"agent event"}
//
// Threads: SetLevel/Enabled are lock-free; a record is built by its own
// thread and written whole under the logger's lock, one line at a time.

#ifndef KELVAR_RUNTIME_LOG_H_
#define KELVAR_RUNTIME_LOG_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace kelvar::runtime::log {

enum class Level { kDebug = 0, kInfo = 1, kWarn = 2, kError = 3, kDisabled = 4 };

// The lowest level written; kInfo until changed.
void SetLevel(Level level);
// True when records of `level` are written.
bool Enabled(Level level);

// Where whole lines go (without the line feed, which the logger adds); an
// empty sink restores standard error.
using Sink = std::function<void(std::string_view line)>;
void SetSink(Sink sink);

// One record, written by Msg. A record of a disabled level ignores every call.
class Record {
 public:
  explicit Record(Level level);

  Record& Str(std::string_view key, std::string_view value);
  Record& Int(std::string_view key, int64_t value);
  // `json` must be one valid JSON value; it is spliced in as it is.
  Record& RawJson(std::string_view key, std::string_view json);
  // The error's full text under "error".
  Record& Err(const platform::Error& error);
  // Adds "time" and "message" and writes the line.
  void Msg(std::string_view message);

 private:
  void Key(std::string_view key);
  bool active_;
  std::string line_;
};

inline Record Info() { return Record(Level::kInfo); }
inline Record Error() { return Record(Level::kError); }

}  // namespace kelvar::runtime::log

#endif  // KELVAR_RUNTIME_LOG_H_
