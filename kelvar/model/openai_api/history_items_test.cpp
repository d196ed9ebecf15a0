#include "kelvar/model/openai_api/history_items.h"

#include <gtest/gtest.h>

#include "kelvar/event/builtin.h"

namespace kelvar::model::openai_api {
namespace {

core::Message Msg(std::string_view role, std::vector<event::EventPtr> parts) {
  return core::Message{.role = std::string(role), .parts = std::move(parts)};
}

event::EventPtr Text(std::string text) { return std::make_shared<event::TextEvent>(std::move(text)); }

event::EventPtr Media(std::string kind, std::string url) {
  return std::make_shared<event::MediaEvent>(std::move(kind), std::move(url), "", "");
}

// Writes each message as its role and text, and counts the messages written.
class Writer {
 public:
  HistoryItems::AppendMessage Append() {
    return [this](const core::Message& message, std::string* out) -> platform::Status {
      ++written;
      if (message.role == "bad") return platform::Error("cannot write");
      if (message.role == "skip") return {};
      out->append(message.role);
      for (const event::EventPtr& part : message.parts) {
        if (const auto* text = dynamic_cast<const event::TextEvent*>(part.get())) out->append(":" + text->text);
      }
      return {};
    };
  }
  int written = 0;
};

TEST(HistoryItemsTest, AGrowingHistoryWritesOnlyItsNewMessages) {
  HistoryItems history;
  Writer writer;
  std::vector<core::Message> messages = {Msg("user", {Text("a")}), Msg("skip", {}), Msg("assistant", {Text("b")})};
  auto first = history.Join(messages, writer.Append());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "user:a,assistant:b");
  EXPECT_EQ(writer.written, 3);

  messages.push_back(Msg("user", {Text("c")}));
  auto second = history.Join(messages, writer.Append());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, "user:a,assistant:b,user:c");
  EXPECT_EQ(writer.written, 4);

  // A compacted history has new parts: written anew, even with equal text.
  std::vector<core::Message> compacted = {Msg("user", {Text("a")}), Msg("user", {Text("c")})};
  auto third = history.Join(compacted, writer.Append());
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(*third, "user:a,user:c");
  EXPECT_EQ(writer.written, 6);
}

TEST(HistoryItemsTest, MediaAndFailuresAreNeverKept) {
  HistoryItems history;
  Writer writer;
  std::vector<core::Message> messages = {Msg("user", {Text("a")}), Msg("user", {Media("image", "https://x/y.png")}),
                                         Msg("assistant", {Text("b")})};
  ASSERT_TRUE(history.Join(messages, writer.Append()).ok());
  ASSERT_TRUE(history.Join(messages, writer.Append()).ok());
  // The first message is kept; the media message and all after it are
  // written each time, since a URL's content may change.
  EXPECT_EQ(writer.written, 5);

  std::vector<core::Message> failing = {Msg("user", {Text("a")}), Msg("bad", {})};
  auto failed = history.Join(failing, writer.Append());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "cannot write");
}

TEST(HistoryItemsTest, ConversationsAreKeptApartAndTheLeastRecentGivesWay) {
  HistoryItems history(/*conversations=*/2);
  Writer writer;
  std::vector<core::Message> a = {Msg("user", {Text("a")})};
  std::vector<core::Message> b = {Msg("user", {Text("b")})};
  std::vector<core::Message> c = {Msg("user", {Text("c")})};
  for (const auto* messages : {&a, &b, &a, &c, &a, &b}) ASSERT_TRUE(history.Join(*messages, writer.Append()).ok());
  // a, b, a (kept), c (b gives way), a (kept), b (written again).
  EXPECT_EQ(writer.written, 4);
}

}  // namespace
}  // namespace kelvar::model::openai_api
