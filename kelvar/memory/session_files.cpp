#include "kelvar/memory/session_files.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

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
  if (id == "." || id == ".." || id.find_first_of("/\\") != std::string::npos) {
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

Status SetTornTailAside(const FileProvider* files, const std::string& path, Moment moment) {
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
  auto content = files->Read(*path);
  if (!content.ok()) return snapshot;
  std::string_view rest = platform::text::TrimSpace(WithoutTornTail(*content));
  // One message a line: the list is sized once instead of grown by copies.
  snapshot.messages.reserve(static_cast<size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1);
  while (!rest.empty()) {
    size_t feed = rest.find('\n');
    std::string_view line = platform::text::TrimSpace(rest.substr(0, feed));
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    if (line.empty()) continue;
    auto message = core::Message::DecodeJson(line);
    if (!message.ok()) return platform::Wrap("memory: unmarshal current.jsonl", message.error());
    snapshot.messages.push_back(std::move(*message));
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
