/*
 * Parses an event stream incrementally: Feed appends to buffer_, and Next walks it from pos_,
 * cutting lines for HandleLine, which fills building_ until a blank line lets Complete and Take
 * hand out the event. The flags at_start_, skip_lf_ and ended_ carry state between calls, so a
 * byte-order mark or "\r\n" split across Feeds is handled.
 */
#include "platform/http/sse_reader.h"

#include <cstring>
#include <string>

namespace platform::http {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

void SseReader::Feed(std::string_view bytes) {
  // Only the unfinished last line is left once Next has drained the events;
  // moving it to the front keeps the buffer at about one fed chunk.
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  buffer_.append(bytes);
}

void SseReader::End() { ended_ = true; }

std::optional<SseEvent> SseReader::Next() {
  while (true) {
    const char* base = buffer_.data();
    size_t size = buffer_.size();
    if (at_start_) {
      // Fewer than three bytes that match the mark's start, none included, make Next wait unless
      // the stream has ended.
      size_t n = std::min<size_t>(size - pos_, kByteOrderMark.size());
      if (std::string_view(base + pos_, n) != kByteOrderMark.substr(0, n)) {
        at_start_ = false;
      } else if (n == kByteOrderMark.size()) {
        pos_ += n;
        at_start_ = false;
      } else if (!ended_) {
        return std::nullopt;  // the rest of a byte-order mark may still come
      } else {
        at_start_ = false;
      }
    }
    if (skip_lf_ && pos_ < size) {
      if (base[pos_] == '\n') ++pos_;
      skip_lf_ = false;
    }
    const char* start = base + pos_;
    size_t avail = size - pos_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
    size_t scan = lf ? static_cast<size_t>(lf - start) : avail;
    // CR is searched only before the first LF, so the earlier one ends the line; "a\rb\n" yields
    // "a" first.
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', scan));
    const char* end = cr ? cr : lf;
    if (end == nullptr) {
      if (!ended_) return std::nullopt;
      if (avail > 0) {
        // Consumed before handling, so a later call finds nothing left and only flushes through
        // Complete.
        pos_ = size;
        if (HandleLine(std::string_view(start, avail))) return Take();
      }
      if (Complete()) return Take();
      return std::nullopt;
    }
    std::string_view line(start, static_cast<size_t>(end - start));
    pos_ += line.size() + 1;
    // A CR may be half of "\r\n"; its LF, even if fed later, is then skipped at the loop's top
    // rather than read as a blank line.
    skip_lf_ = (*end == '\r');
    if (HandleLine(line)) return Take();
  }
}

bool SseReader::HandleLine(std::string_view line) {
  if (line.empty()) return Complete();
  if (line[0] == ':') return false;
  std::string_view field = line;
  std::string_view value;
  if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    if (has_data_) building_.data.push_back('\n');
    building_.data.append(value);
    has_data_ = true;
  } else if (field == "event") {
    building_.event.assign(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_id_.assign(value);
  } else if (field == "retry") {
    // Digits only; more than 18 of them could not be a sensible delay.
    if (!value.empty() && value.size() <= 18 && value.find_first_not_of("0123456789") == std::string_view::npos) {
      // 18 digits stay below 10^18, well within int64_t, so stoll cannot overflow.
      building_.retry = std::stoll(std::string(value));
    }
  }
  return false;
}

bool SseReader::Complete() {
  if (has_data_) return true;
  building_ = SseEvent{};
  return false;
}

SseEvent SseReader::Take() {
  SseEvent out = std::move(building_);
  // The id is set at take time, so an id line after the data but before the blank line still
  // applies.
  out.id = last_id_;
  building_ = SseEvent{};
  has_data_ = false;
  return out;
}

}  // namespace platform::http
