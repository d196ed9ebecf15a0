// -----------------------------------------------------------------------------
// File: session_files.h
// -----------------------------------------------------------------------------
//
// Session transcripts on disk: one JSON line per conversation message.
//
//   <root>/session/<session id>/current.jsonl          the current conversation,
//                                                      oldest message first
//   <root>/session/<session id>/archive/YYYYMMDD.jsonl every message appended on
//                                                      that local calendar day
//
// Each line is the compact JSON of one core::Message and a line feed. Lines are
// appended whole or not at all (one write through the provider), so a crash
// or a full disk never leaves a half line that would make the transcript
// unreadable. current.jsonl is replaced as a whole (atomically) when the
// conversation is compacted; archive files only grow.
//
// Example:
//
//   SessionKey key{.root = "/sessions", .user_id = "u1", .agent_id = "a1", .session_id = id};
//   PLATFORM_RETURN_IF_ERROR(AppendSessionMessages(files.get(), key, new_messages));
//   auto snapshot = LoadSessionSnapshot(files.get(), key);
//   if (snapshot.ok() && snapshot->found) history = snapshot->messages;
//
// No state, no locks: writers of one session's files are coordinated by the
// caller (the provider serialises writes of one path).

#ifndef KELVAR_MEMORY_SESSION_FILES_H_
#define KELVAR_MEMORY_SESSION_FILES_H_

#include <chrono>
#include <string>
#include <vector>

#include "fennix/fileprovider/file_provider.h"
#include "kelvar/core/message.h"
#include "platform/result.h"

namespace kelvar::memory {

// Which session's files. Only `root` and `session_id` enter the paths; the
// user and agent identify the caller.
struct SessionKey {
  std::string root = {};  // the session root, e.g. the agent's workspace
  std::string user_id = {};
  std::string agent_id = {};
  std::string agent_name = {};
  std::string session_id = {};
};

// The moment of writing; the zero time point means now.
using Moment = std::chrono::system_clock::time_point;

// <root>/session/<id>, root trimmed and cleaned, id trimmed. Fails with
// "workspace_dir is required" (blank root), "session_id is required",
// "session_id must be a single path segment: <id>" ("." , "..", or any "/" or
// "\"), "session_id must be a stable path segment: <id>".
platform::Result<std::string> SessionDir(const SessionKey& key);
platform::Result<std::string> SessionCurrentFilePath(const SessionKey& key);
// The archive file of the local calendar day of `moment`.
platform::Result<std::string> SessionArchiveFilePath(const SessionKey& key, Moment moment = {});

// Makes sure current.jsonl and the day's archive file exist (creating their
// folders). Nothing without a provider. Fails with
// "memory: ensure session file <path>: <cause>" or a path error.
platform::Status EnsureSessionFiles(const fennix::fileprovider::FileProvider* files, const SessionKey& key,
                                    Moment moment = {});

struct SessionSnapshot {
  std::vector<core::Message> messages;  // in file order
  bool found = false;                   // at least one message
};

// The messages of current.jsonl. A missing or unreadable file, or one holding
// only blanks, is no transcript (not found, no error). Blank lines are skipped,
// and so is a torn tail (see WithoutTornTail); the first other line that does
// not decode fails the whole load with "memory: unmarshal current.jsonl:
// <reader's text>".
platform::Result<SessionSnapshot> LoadSessionSnapshot(const fennix::fileprovider::FileProvider* files,
                                                      const SessionKey& key);

// A transcript is written a whole line at a time, so a last line without its
// line feed that is not a whole message is the start of a write that a crash
// cut short: a torn tail. `content` without its torn tail, if it has one.
std::string_view WithoutTornTail(std::string_view content);

// Makes current.jsonl and the archive file of `moment`'s day end on a line
// boundary before they are appended to: a torn tail is moved to a file beside
// the transcript, named "<file>.torn-<UTC time>" (so nothing is lost), and the
// file is cut back to its last whole line; a whole last message without its
// line feed gets one. Missing files are left alone. Fails with
// "memory: set torn tail aside <path>: <cause>". Call it only while no other
// writer appends to the session's files.
platform::Status SetTornTailsAside(const fennix::fileprovider::FileProvider* files, const SessionKey& key,
                                   Moment moment = {});

// Appends each message as a line to current.jsonl and to the day's archive,
// the lines of all messages in one append per file. Nothing without a
// provider or messages. A message that cannot be encoded ends the batch
// before it ("memory: marshal message: <cause>", the lines before it still
// written); a failed append ("memory: append current.jsonl: ", "memory:
// append archive jsonl: " and the cause) leaves none of the batch in that
// file and stops; lines already written stay.
platform::Status AppendSessionMessages(const fennix::fileprovider::FileProvider* files, const SessionKey& key,
                                       const std::vector<core::Message>& messages, Moment moment = {});

// Replaces current.jsonl by the lines of `messages` (an empty list gives an
// empty file) with the provider's atomic Write; the archive is untouched.
// Fails with "memory: marshal message: " or "memory: rewrite current.jsonl: "
// and the cause.
platform::Status RewriteSessionCurrent(const fennix::fileprovider::FileProvider* files, const SessionKey& key,
                                       const std::vector<core::Message>& messages);

}  // namespace kelvar::memory

#endif  // KELVAR_MEMORY_SESSION_FILES_H_
