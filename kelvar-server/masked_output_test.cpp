#include "kelvar-server/masked_output.h"

#include <gtest/gtest.h>

#include <string>

#include "kelvar-server/testing/test_pipe.h"
#include "kelvar/model/openai_api/client.h"

namespace kelvar_server {
namespace {

constexpr char kKey[] = "sk-unit/secret-key-01";

platform::text::KnownSecrets KeySecrets() {
  platform::text::KnownSecrets secrets = kelvar::model::openai_api::MakeKnownSecrets();
  secrets.Add(kKey);
  return secrets;
}

TEST(MaskedOutputTest, LinesAreMaskedOnlyWhenSecretsAreKnown) {
  TestPipe pipe;
  LineWriter out(pipe.write_fd());
  const platform::text::KnownSecrets secrets = KeySecrets();
  const platform::text::KnownSecrets none = kelvar::model::openai_api::MakeKnownSecrets();
  const std::string line = std::string(R"({"error":"bad key )") + kKey + R"("})";
  WriteMaskedLine(out, &secrets, line);
  WriteMaskedLine(out, &none, line);
  WriteMaskedLine(out, nullptr, line);
  EXPECT_EQ(pipe.NextLine(), R"({"error":"bad key ***"})");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(pipe.NextLine(), line) << i;
}

// A line in pieces is masked as if joined: a key inside a huge piece, a key
// split between two pieces, a key in a piece beside one it cannot run into;
// a line without a key comes out as it went in.
TEST(MaskedOutputTest, LinesInPiecesAreMaskedAsIfJoined) {
  const platform::text::KnownSecrets secrets = KeySecrets();
  const std::string huge(OutLine::kCopiedPiece + 1, 'h');
  const std::string key = kKey;
  struct Case {
    const char* name;
    OutLine line;
    std::string shown;
  };
  Case cases[] = {
      {"in a huge piece", OutLine(huge + key + huge), huge + "***" + huge},
      {"split", std::move(OutLine(huge + key.substr(0, 5)).Adopt(key.substr(5) + huge)), huge + "***" + huge},
      {"beside a quote", std::move(OutLine(huge + "\"").Adopt(key + "\"" + huge)), huge + "\"***\"" + huge},
      {"no key", std::move(OutLine(huge).Append("{\"id\":1}").Adopt(huge)), huge + "{\"id\":1}" + huge},
  };
  TestPipe pipe;
  LineWriter out(pipe.write_fd());
  for (Case& c : cases) WriteMaskedLine(out, &secrets, std::move(c.line));
  for (const Case& c : cases) EXPECT_EQ(pipe.NextLine(), c.shown) << c.name;
}

// The bytes on either side of a cut may be read together even where no form
// of a value holds one of them: a backslash that ends a piece escapes the
// quote that begins the next, which decides whether a value ending in a
// backslash is there. However the line is cut, it is masked as it is joined.
TEST(MaskedOutputTest, ACutChangesNothingOfTheMask) {
  platform::text::KnownSecrets secrets = kelvar::model::openai_api::MakeKnownSecrets();
  secrets.Add("sk-unit-key-01\\");
  const std::string huge(OutLine::kCopiedPiece + 1, 'h');
  // Each line as a window (a piece of its own) and what follows it.
  struct Case {
    const char* name;
    std::string window;
    std::string after;
  };
  const Case cases[] = {
      {"escape cut before its quote", "sk-unit-key-01\\", "\"}"},
      {"value escaped, cut before the quote", "sk-unit-key-01\\\\", "\"}"},
      {"a run of backslashes cut before a slash", "sk-unit-key-01\\\\\\", "/x"},
      {"value across the cut", "sk-unit-", "key-01\\\\\"}"},
  };
  // The long head goes out as it came: only what follows it is compared.
  auto tail = [&huge](const std::string& text) { return text.substr(huge.size()); };
  for (const Case& c : cases) {
    const std::string window = huge + c.window;
    OutLine line;
    line.Adopt(TextWindow{"<" + window + ">", 1, window.size()}).Append(c.after);
    ASSERT_EQ(line.piece_count(), 2u) << c.name;
    EXPECT_EQ(tail(MaskedLine(secrets, line).Joined()), tail(secrets.Mask(line.Joined()))) << c.name;
  }
}

}  // namespace
}  // namespace kelvar_server
