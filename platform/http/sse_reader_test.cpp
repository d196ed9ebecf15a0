/*
 * Tests SseReader's framing with a table of inputs and expected events, each read whole and in
 * small pieces, plus two tests pinning down when Next yields an event.
 */
#include "platform/http/sse_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::http {

// Lets gtest print SseEvent values in failure messages; it sits outside the anonymous namespace so
// argument-dependent lookup finds it.
void PrintTo(const SseEvent& e, std::ostream* os) {
  *os << "{event=" << e.event << " data=" << e.data << " id=" << e.id;
  if (e.retry) *os << " retry=" << *e.retry;
  *os << "}";
}

namespace {

using namespace std::string_literals;

struct Framing {
  const char* name;
  std::string input;
  std::vector<SseEvent> want;  // with End() after the input
};

// Builds an expected event without retry; the id must be given, as it carries over between events.
SseEvent Data(std::string data, std::string event = "", std::string id = "") {
  return SseEvent{std::move(event), std::move(data), std::move(id), std::nullopt};
}

// Feeds `input` in pieces of `piece` bytes (0: all at once), taking events
// after every piece, then ends the stream.
std::vector<SseEvent> ReadAll(const std::string& input, size_t piece) {
  SseReader reader;
  std::vector<SseEvent> out;
  // A piece size of 0 feeds the whole input in one call; substr clips the final piece at the end.
  size_t step = piece == 0 ? input.size() : piece;
  for (size_t i = 0; i < input.size(); i += step) {
    reader.Feed(std::string_view(input).substr(i, step));
    while (auto e = reader.Next()) out.push_back(*e);
  }
  reader.End();
  while (auto e = reader.Next()) out.push_back(*e);
  return out;
}

TEST(SseReaderTest, Framings) {
  SseEvent with_retry = Data("a");
  with_retry.retry = 3000;
  // The "s" suffix on the NUL case keeps the string from ending at the NUL; in "mixed line ends",
  // "c\n\r\n" ends a line, then a blank line.
  const std::vector<Framing> cases = {
      {"lf", "data: a\n\n", {Data("a")}},
      {"crlf", "data: a\r\n\r\n", {Data("a")}},
      {"cr", "data: a\r\r", {Data("a")}},
      {"mixed line ends", "data: a\r\ndata: b\rdata: c\n\r\n", {Data("a\nb\nc")}},
      {"two events", "data: a\n\ndata: b\n\n", {Data("a"), Data("b")}},
      {"multi-line data", "data: a\ndata: b\n\n", {Data("a\nb")}},
      {"event and id", "event: delta\nid: 7\ndata: {}\n\n", {Data("{}", "delta", "7")}},
      {"id carries over", "id: 1\ndata: a\n\ndata: b\n\n", {Data("a", "", "1"), Data("b", "", "1")}},
      {"id with NUL ignored", "id: 1\ndata: a\n\nid: x\0y\ndata: b\n\n"s, {Data("a", "", "1"), Data("b", "", "1")}},
      {"event name resets", "event: x\ndata: a\n\ndata: b\n\n", {Data("a", "x"), Data("b")}},
      {"comments", ": keep-alive\ndata: a\n:\n\n", {Data("a")}},
      {"only one blank dropped", "data:a\ndata:  b\n\n", {Data("a\n b")}},
      {"field without colon", "data\n\n", {Data("")}},
      {"empty data line", "data:\n\n", {Data("")}},
      {"no data no event", "event: ping\n\nretry: 10\n\ndata: a\n\n", {Data("a")}},
      {"unknown field", "foo: bar\ndata: a\n\n", {Data("a")}},
      {"retry digits", "retry: 3000\ndata: a\n\n", {with_retry}},
      {"retry not digits", "retry: 3s\ndata: a\n\n", {Data("a")}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "data: a\n\n",
       {Data("a")}},
      {"last event without blank line", "data: a\n\ndata: last", {Data("a"), Data("last")}},
      {"last event ended by line end", "data: a\n", {Data("a")}},
      {"blank lines only", "\n\n\r\n", {}},
      {"done marker", "data: {\"x\":1}\n\ndata: [DONE]\n\n", {Data("{\"x\":1}"), Data("[DONE]")}},
  };
  for (const Framing& c : cases) {
    // Pieces of 1 and 2 bytes split "\r\n" and the three-byte mark across Feeds.
    for (size_t piece : {0, 1, 2, 5}) {
      EXPECT_EQ(ReadAll(c.input, piece), c.want) << c.name << " in pieces of " << piece;
    }
  }
}

TEST(SseReaderTest, CrLfSplitAcrossFeedsIsOneLineEnd) {
  SseReader reader;
  reader.Feed("data: a\r");
  // With "\r" last, the line "data: a" is handled but no event completes.
  EXPECT_FALSE(reader.Next().has_value());
  reader.Feed("\n");  // completes "\r\n", not a blank line
  EXPECT_FALSE(reader.Next().has_value());
  reader.Feed("data: b\r\n\r\n");
  auto e = reader.Next();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->data, "a\nb");
}

TEST(SseReaderTest, EventsComeOutAsSoonAsTheirBlankLineArrives) {
  SseReader reader;
  reader.Feed("data: a\n");
  // One line end is not yet an event; the blank line in the next Feed completes it.
  EXPECT_FALSE(reader.Next().has_value());
  reader.Feed("\ndata: b");
  auto e = reader.Next();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->data, "a");
  EXPECT_FALSE(reader.Next().has_value());  // "b" may still go on
}

}  // namespace
}  // namespace platform::http
