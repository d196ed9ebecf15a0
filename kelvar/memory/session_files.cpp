#include "kelvar/memory/session_files.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace kelvar::memory {
namespace {

using fennix::fileprovider::FileProvider;
using platform::Error;
using platform::Result;
using platform::Status;

constexpr char kCurrentFile[] = "current.jsonl";

Result<std::string> CheckPathSegment(std::string_view label, std::string_view value) {
  std::string id(platform::text::TrimSpace(value));
  if (id.empty()) return Error(std::string(label) + " is required", platform::kInvalidArgument);
  // A NUL ends a path where the system reads it: "a\0b" would name "a".
  if (id == "." || id == ".." || id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return Error(std::string(label) + " must be a single path segment: " + std::string(value),
                 platform::kInvalidArgument);
  }
  if (platform::fs::Clean(id) != id) {
    return Error(std::string(label) + " must be a stable path segment: " + std::string(value),
                 platform::kInvalidArgument);
  }
  return id;
}

std::string DayStamp(Moment moment) {
  if (moment.time_since_epoch().count() == 0) moment = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d", &local);
  return stamp;
}

// The compact JSON of `message` and a line feed.
Result<std::string> MessageLine(const core::Message& message) {
  auto line = message.EncodeJson();
  if (!line.ok()) return platform::Wrap("memory: marshal message", line.error());
  line->push_back('\n');
  return line;
}

// "20240501T120000.123456789Z": unique enough that two repairs never share
// a name, and sorted as they happened.
std::string UtcStamp(Moment moment) {
  if (moment.time_since_epoch().count() == 0) moment = std::chrono::system_clock::now();
  const auto since = moment.time_since_epoch();
  std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
      since - std::chrono::duration_cast<std::chrono::seconds>(since));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[48];
  const size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
  std::snprintf(stamp + n, sizeof stamp - n, ".%09lldZ", static_cast<long long>(nanos.count()));
  return stamp;
}

// Transcripts are read a piece of this size at a time: large enough that the
// reads cost nothing beside the decoding, small beside what a long
// transcript's history holds.
constexpr size_t kReadChunk = size_t{1} << 20;

// The lines of the file at `path` in order, each handed to `take` without its
// line feed (a line cut between two pieces is joined first); what follows the
// last line feed is left in `*end`. Fails as ReadChunks does or with the
// first error of `take`.
Status ForEachLine(const FileProvider* files, const std::string& path,
                   const std::function<Status(std::string_view)>& take, std::string* end) {
  end->clear();
  return files->ReadChunks(path, kReadChunk, [&](std::string_view piece) -> Status {
    for (size_t feed; (feed = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(feed + 1)) {
      if (end->empty()) {
        PLATFORM_RETURN_IF_ERROR(take(piece.substr(0, feed)));
      } else {
        end->append(piece.substr(0, feed));
        PLATFORM_RETURN_IF_ERROR(take(*end));
        end->clear();
      }
    }
    end->append(piece);
    return platform::OkStatus();
  });
}

// How many line feeds the file holds and whether something follows the last.
struct LineCount {
  size_t feeds = 0;
  bool unterminated = false;
};
Result<LineCount> CountLines(const FileProvider* files, const std::string& path) {
  LineCount count;
  Status st = files->ReadChunks(path, kReadChunk, [&](std::string_view piece) {
    count.feeds += static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
    if (!piece.empty()) count.unterminated = piece.back() != '\n';
    return platform::OkStatus();
  });
  if (!st.ok()) return st.error();
  return count;
}

Status SetTornTailAside(const FileProvider* files, const std::string& path, Moment moment) {
  // Nearly always the file ends with a line feed, which is made sure of
  // without holding the whole file; only the rare file that does not is
  // read whole, to be cut back.
  auto count = CountLines(files, path);
  if (!count.ok() || !count->unterminated) return platform::OkStatus();
  auto content = files->Read(path);
  if (!content.ok() || content->empty() || content->back() == '\n') return platform::OkStatus();
  const std::string_view whole = WithoutTornTail(*content);
  Status st;
  if (whole.size() == content->size()) {
    // Blanks, or a whole message that only lacks its line feed.
    st = files->Append(path, "\n");
  } else {
    st = files->Write(path + ".torn-" + UtcStamp(moment), std::string_view(*content).substr(whole.size()));
    if (st.ok()) st = files->Write(path, whole);
  }
  if (!st.ok()) return platform::Wrap("memory: set torn tail aside " + path, st.error());
  return platform::OkStatus();
}

}  // namespace

std::string_view WithoutTornTail(std::string_view content) {
  const size_t feed = content.rfind('\n');
  const size_t whole = feed == std::string_view::npos ? 0 : feed + 1;
  const std::string_view tail = platform::text::TrimSpace(content.substr(whole));
  if (tail.empty() || core::Message::DecodeJson(tail).ok()) return content;
  return content.substr(0, whole);
}

Status SetTornTailsAside(const FileProvider* files, const SessionKey& key, Moment moment) {
  if (files == nullptr) return platform::OkStatus();
  auto current = SessionCurrentFilePath(key);
  if (!current.ok()) return current.error();
  auto archive = SessionArchiveFilePath(key, moment);
  if (!archive.ok()) return archive.error();
  PLATFORM_RETURN_IF_ERROR(SetTornTailAside(files, *current, moment));
  return SetTornTailAside(files, *archive, moment);
}

Result<std::string> SessionDir(const SessionKey& key) {
  std::string_view root = platform::text::TrimSpace(key.root);
  if (root.empty()) return Error("workspace_dir is required", platform::kInvalidArgument);
  auto id = CheckPathSegment("session_id", key.session_id);
  if (!id.ok()) return id.error();
  return platform::fs::Join({root, "session", *id});
}

Result<std::string> SessionCurrentFilePath(const SessionKey& key) {
  auto dir = SessionDir(key);
  if (!dir.ok()) return dir.error();
  return platform::fs::Join({*dir, kCurrentFile});
}

Result<std::string> SessionArchiveFilePath(const SessionKey& key, Moment moment) {
  auto dir = SessionDir(key);
  if (!dir.ok()) return dir.error();
  return platform::fs::Join({*dir, "archive", DayStamp(moment) + ".jsonl"});
}

Status EnsureSessionFiles(const FileProvider* files, const SessionKey& key, Moment moment) {
  if (files == nullptr) return platform::OkStatus();
  auto current = SessionCurrentFilePath(key);
  if (!current.ok()) return current.error();
  auto archive = SessionArchiveFilePath(key, moment);
  if (!archive.ok()) return archive.error();
  for (const std::string& path : {*current, *archive}) {
    if (Status st = files->Append(path, ""); !st.ok()) {
      return platform::Wrap("memory: ensure session file " + path, st.error());
    }
  }
  return platform::OkStatus();
}

Result<SessionSnapshot> LoadSessionSnapshot(const FileProvider* files, const SessionKey& key) {
  SessionSnapshot snapshot;
  if (files == nullptr) return snapshot;
  auto path = SessionCurrentFilePath(key);
  if (!path.ok()) return path.error();
  // The file is decoded a line at a time as it is read, never held whole. One
  // message a line: a first pass that only counts the lines sizes the list
  // once, where growing it would copy it and briefly hold it twice.
  auto count = CountLines(files, *path);
  if (!count.ok()) return snapshot;
  snapshot.messages.reserve(count->feeds + (count->unterminated ? 1 : 0));
  Status decoded;
  std::string end;
  const Status read = ForEachLine(
      files, *path,
      [&](std::string_view text) -> Status {
        std::string_view line = platform::text::TrimSpace(text);
        if (line.empty()) return platform::OkStatus();
        auto message = core::Message::DecodeJson(line);
        if (!message.ok()) {
          decoded = platform::Wrap("memory: unmarshal current.jsonl", message.error());
          return decoded;
        }
        snapshot.messages.push_back(std::move(*message));
        return platform::OkStatus();
      },
      &end);
  if (!decoded.ok()) return decoded.error();
  if (!read.ok()) return SessionSnapshot{};
  // A last line without its line feed counts when it is a whole message;
  // else it is a torn tail and left out (see WithoutTornTail).
  if (std::string_view last = platform::text::TrimSpace(end); !last.empty()) {
    if (auto message = core::Message::DecodeJson(last); message.ok()) snapshot.messages.push_back(std::move(*message));
  }
  snapshot.found = !snapshot.messages.empty();
  return snapshot;
}

Status AppendSessionMessages(const FileProvider* files, const SessionKey& key,
                             const std::vector<core::Message>& messages, Moment moment) {
  if (files == nullptr || messages.empty()) return platform::OkStatus();
  // One day for the whole batch, even when the clock passes midnight meanwhile.
  if (moment.time_since_epoch().count() == 0) moment = std::chrono::system_clock::now();
  PLATFORM_RETURN_IF_ERROR(EnsureSessionFiles(files, key, moment));
  auto current = SessionCurrentFilePath(key);
  if (!current.ok()) return current.error();
  auto archive = SessionArchiveFilePath(key, moment);
  if (!archive.ok()) return archive.error();
  // The lines go to each file in one append (one path check and one open
  // per file, not per message); the messages before one that cannot be
  // encoded are still written, as they would be one by one.
  std::string lines;
  Status encoded;
  for (const core::Message& message : messages) {
    auto line = MessageLine(message);
    if (!line.ok()) {
      encoded = line.error();
      break;
    }
    lines += *line;
  }
  if (!lines.empty()) {
    if (Status st = files->Append(*current, lines); !st.ok()) {
      return platform::Wrap("memory: append current.jsonl", st.error());
    }
    if (Status st = files->Append(*archive, lines); !st.ok()) {
      return platform::Wrap("memory: append archive jsonl", st.error());
    }
  }
  return encoded;
}

Status RewriteSessionCurrent(const FileProvider* files, const SessionKey& key,
                             const std::vector<core::Message>& messages) {
  if (files == nullptr) return platform::OkStatus();
  PLATFORM_RETURN_IF_ERROR(EnsureSessionFiles(files, key));
  auto current = SessionCurrentFilePath(key);
  if (!current.ok()) return current.error();
  std::string lines;
  for (const core::Message& message : messages) {
    auto line = MessageLine(message);
    if (!line.ok()) return line.error();
    lines += *line;
  }
  if (Status st = files->Write(*current, lines); !st.ok()) {
    return platform::Wrap("memory: rewrite current.jsonl", st.error());
  }
  return platform::OkStatus();
}

}  // namespace kelvar::memory
