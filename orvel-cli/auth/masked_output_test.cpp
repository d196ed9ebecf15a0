#include "orvel-cli/auth/masked_output.h"

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/visible_text.h"

namespace orvel::auth {
namespace {

constexpr char kOutputToken[] = "AT_secret/tok+access-0123456789";

struct TextSink {
  std::stringbuf buf;
  std::string text() const { return buf.str(); }
};

// Writes `pieces` one by one through a masked stream into a string.
std::string WriteMasked(const std::vector<std::string>& pieces, MaskedStreamBuf::Options options,
                        OutputSecrets& secrets) {
  TextSink sink;
  {
    MaskedStreamBuf masked(&sink.buf, secrets, options);
    std::ostream out(&masked);
    for (const std::string& piece : pieces) out << piece;
    out.flush();
  }
  return sink.text();
}

TEST(MaskedStreamBufTest, MasksTokensWrittenInAnyPiecesAndForms) {
  OutputSecrets secrets;
  secrets.Add(kOutputToken);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string want;
  };
  const Case cases[] = {
      {"one write", {"token AT_secret/tok+access-0123456789 end\n"}, "token *** end\n"},
      {"cut between two writes", {"token AT_secret/tok", "+access-0123456789\n"}, "token ***\n"},
      {"cut char by char", {"A", "T", "_secret/tok+access-0123456789", "\n"}, "***\n"},
      // A line-buffered writer passes a line on when it ends: the token's
      // first line must wait for the rest.
      {"split across lines written one by one", {"x AT_secret/tok+\n", "access-0123456789 y\n"}, "x ***\n y\n"},
      {"split by a break and indentation", {"x AT_secret/\r\n", "    tok+access-0123456789\n"}, "x ***\r\n\n"},
      {"percent-encoded in a link",
       {"cdn_url: https://cdn/x?t=AT_secret%2Ftok%2Baccess-0123456789\n"},
       "cdn_url: https://cdn/x?t=***\n"},
      {"escaped inside JSON inside JSON",
       {R"({"m":"{\"t\":\"AT_secret\\\/tok+access-0123456789\"}"})", "\n"},
       R"({"m":"{\"t\":\"***\"}"})" + std::string("\n")},
  };
  for (const Case& c : cases) {
    for (const bool line_buffered : {false, true}) {
      EXPECT_EQ(WriteMasked(c.pieces, {.line_buffered = line_buffered}, secrets), c.want) << c.name;
    }
  }
}

TEST(MaskedStreamBufTest, LargeOutputIsPassedOnInChunksAndNoTokenIsCut) {
  OutputSecrets secrets;
  secrets.Add(kOutputToken);
  // Rows whose tokens fall on every offset of a small chunk, written in odd
  // pieces, with and without a percent-encoded form.
  std::string whole;
  for (int i = 0; i < 400; ++i) {
    whole += "{\"row\":" + std::to_string(i) + ",\"t\":\"" +
             (i % 3 == 0 ? "AT_secret%2Ftok+access-0123456789" : kOutputToken) + "\"},";
  }
  std::vector<std::string> pieces;
  for (size_t at = 0; at < whole.size(); at += 37) pieces.push_back(whole.substr(at, 37));

  TextSink sink;
  MaskedStreamBuf masked(&sink.buf, secrets, {.chunk = 100});
  std::ostream out(&masked);
  for (const std::string& piece : pieces) out << piece;
  const size_t before_flush = sink.text().size();
  out.flush();
  EXPECT_GT(before_flush, 0u) << "held everything until the flush";
  EXPECT_EQ(sink.text(), secrets.Current()->Mask(whole));
  EXPECT_EQ(sink.text().find("access"), std::string::npos);
}

TEST(MaskedStreamBufTest, TextWithoutACutPointAndLateSecrets) {
  OutputSecrets secrets;
  secrets.Add(kOutputToken);
  // A long run of backslashes holds no byte to cut after: it is held whole
  // and the escaped token at its end is still found. An escape is read at
  // most fifteen backslashes deep, so the rest of the run stays.
  const std::string run(5000, '\\');
  const std::string escaped = run + "u0041T_secret/tok+access-0123456789";
  EXPECT_EQ(WriteMasked({escaped.substr(0, 2500), escaped.substr(2500)}, {.chunk = 64}, secrets),
            std::string(5000 - 15, '\\') + "***");

  // A token learnt after the text was written but before it was passed on
  // is masked too.
  OutputSecrets late;
  TextSink sink;
  MaskedStreamBuf masked(&sink.buf, late, {});
  std::ostream out(&masked);
  out << "refresh RT_fresh-9876543210 ";
  late.Add("RT_fresh-9876543210");
  out.flush();
  EXPECT_EQ(sink.text(), "refresh *** ");
}

TEST(MaskedStreamBufTest, VisibleModeShowsControlCharactersAndKeepsLinesAndCharacters) {
  OutputSecrets secrets;
  secrets.Add(kOutputToken);
  const std::string text = "Error: \x1b]0;owned\x07 name\rover\tkept\n第二行 AT_secret/tok+access-0123456789 é\n";
  EXPECT_EQ(WriteMasked({text}, {.line_buffered = true, .visible = true}, secrets),
            "Error: \\x1b]0;owned\\x07 name\\rover\tkept\n第二行 *** é\n");

  // Chunks are cut between characters, never inside one.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "名字 ";
  EXPECT_EQ(WriteMasked({wide, "\n"}, {.visible = true, .chunk = 16}, secrets), wide + "\n");
}

TEST(MaskedStreamBufTest, AFailingSinkFailsTheStream) {
  class Refusing : public std::streambuf {
   protected:
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    int_type overflow(int_type) override { return traits_type::eof(); }
  };
  OutputSecrets secrets;
  Refusing sink;
  MaskedStreamBuf masked(&sink, secrets, {.line_buffered = true});
  std::ostream out(&masked);
  out << "line\n";
  EXPECT_FALSE(out.good());
  out.clear();
  out << "more";
  EXPECT_FALSE(out.good());
}

}  // namespace
}  // namespace orvel::auth
