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

}  // namespace
}  // namespace kelvar_server
