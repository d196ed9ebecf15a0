#include "kelvar-server/out_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "kelvar-server/rpc.h"

namespace kelvar_server {
namespace {

const std::string kHuge(OutLine::kCopiedPiece + 1, 'h');

// A huge text goes into the line where it lies: the piece written is the
// adopted text's own buffer, with the short JSON around it copied beside it.
TEST(OutLineTest, HugeTextsAreAdoptedWithoutACopy) {
  std::string text = kHuge;
  const char* where = text.data();
  OutLine line;
  line.Append("{\"x\":").Adopt(std::move(text)).Append("}");
  ASSERT_EQ(line.piece_count(), 3u);
  EXPECT_EQ(line.piece(1).data(), where);
  EXPECT_EQ(line.Joined(), "{\"x\":" + kHuge + "}");
  EXPECT_EQ(line.size(), kHuge.size() + 6);

  std::string holder = "ab" + kHuge + "cd";
  const char* held = holder.data();
  OutLine window;
  window.Adopt(TextWindow{std::move(holder), 2, kHuge.size()});
  ASSERT_EQ(window.piece_count(), 1u);
  EXPECT_EQ(window.piece(0).data(), held + 2);
  EXPECT_EQ(window.piece(0), kHuge);
}

// Short texts are gathered into one piece, empty ones leave no piece, and a
// window past the end of its text is cut there.
TEST(OutLineTest, ShortTextsShareAPiece) {
  OutLine line;
  line.Append("a").Append("").Adopt(std::string("b")).Adopt(TextWindow{"xcx", 1, 1}).Adopt(TextWindow{"tail", 2});
  EXPECT_EQ(line.piece_count(), 1u);
  EXPECT_EQ(line.Joined(), "abcil");
  OutLine cut;
  cut.Adopt(TextWindow{"abc", 5, 2}).Adopt(std::string());
  EXPECT_TRUE(cut.empty());
  EXPECT_EQ(cut.piece_count(), 0u);
}

// A response takes a huge id and a huge result value over: both are written
// from their own buffers.
TEST(OutLineTest, ResponsesAdoptTheirIdAndValues) {
  std::string id = "\"" + kHuge + "\"";
  std::string messages = "[" + kHuge + "]";
  const char* id_bytes = id.data();
  const char* message_bytes = messages.data();
  OutLine line = ResultLine(std::move(id), JsonMap().Raw("messages", std::move(messages)));
  bool id_in_place = false;
  bool messages_in_place = false;
  for (size_t i = 0; i < line.piece_count(); ++i) {
    id_in_place = id_in_place || line.piece(i).data() == id_bytes;
    messages_in_place = messages_in_place || line.piece(i).data() == message_bytes;
  }
  EXPECT_TRUE(id_in_place);
  EXPECT_TRUE(messages_in_place);
  EXPECT_EQ(line.Joined(), "{\"id\":\"" + kHuge + "\",\"result\":{\"messages\":[" + kHuge + "]}}");
}

}  // namespace
}  // namespace kelvar_server
