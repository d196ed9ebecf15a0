// -----------------------------------------------------------------------------
// File: sse_reader.h
// -----------------------------------------------------------------------------
//
// Reads a server-sent-event stream incrementally: feed it bytes as they
// arrive, take whole events out. It never buffers more than the last fed
// bytes and the one event being built.
//
// Example:
//
//   SseReader reader;
//   reader.Feed(chunk);
//   while (auto event = reader.Next()) Handle(*event);
//   ...
//   reader.End();                                // the body has ended
//   while (auto event = reader.Next()) Handle(*event);
//
// Framing (the WHATWG event-stream format): lines end in "\n", "\r\n" or
// "\r", also when the two bytes of "\r\n" arrive in different chunks; a
// blank line ends an event; "field: value" lines set a field (one blank after
// the colon is dropped; a line without a colon is a field with an empty
// value); lines starting with ":" are comments; unknown fields are ignored;
// a UTF-8 byte-order mark at the very start is skipped. An event is yielded
// only when it has at least one data line. After End, a last event that was
// not closed by a blank line is yielded too.
//
// One reader belongs to one thread; it holds no lock.

#ifndef PLATFORM_HTTP_SSE_READER_H_
#define PLATFORM_HTTP_SSE_READER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

struct SseEvent {
  // The "event" field; "" when the event named none (the standard's
  // "message").
  std::string event{};
  // The "data" lines joined with "\n".
  std::string data{};
  // The last "id" seen in the stream so far (it carries over to later events,
  // as the standard says); an id holding a NUL byte is ignored.
  std::string id{};
  // The "retry" field of this event in milliseconds, when it had one made of
  // ASCII digits only.
  std::optional<int64_t> retry;

  friend bool operator==(const SseEvent&, const SseEvent&) = default;
};

class SseReader {
 public:
  // Appends bytes of the stream. Call Next until it returns nullopt before
  // feeding more, or the bytes pile up here.
  void Feed(std::string_view bytes);

  // Marks the end of the stream: a last line without its line end and a last
  // event without its blank line become available to Next.
  void End();

  // The next complete event, or nullopt when more bytes are needed (or the
  // stream has ended and everything was taken).
  std::optional<SseEvent> Next();

 private:
  // Handles one line; true when it completed an event with data.
  bool HandleLine(std::string_view line);
  // True when the event being built has data and can be taken; otherwise
  // forgets it (a blank line after comments or bare fields yields nothing).
  bool Complete();
  SseEvent Take();

  std::string buffer_;    // fed bytes not yet split into lines
  size_t pos_ = 0;        // start of the unread part of buffer_
  bool skip_lf_ = false;  // the last line ended in "\r": a "\n" next belongs to it
  bool at_start_ = true;  // nothing has been read yet (for the byte-order mark)
  bool ended_ = false;
  bool has_data_ = false;  // the event being built has a data line
  SseEvent building_;      // the event being built
  std::string last_id_;
};

}  // namespace platform::http

#endif  // PLATFORM_HTTP_SSE_READER_H_
