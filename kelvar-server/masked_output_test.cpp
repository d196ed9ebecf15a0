#include "kelvar-server/masked_output.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

// A line in pieces reads as the joined line masked, wherever the pieces meet:
// inside an occurrence, right beside one, or far from any.
TEST(MaskedOutputTest, PiecesAreMaskedAsTheJoinedLine) {
  struct Case {
    const char* name;
    std::vector<std::string_view> pieces;
    std::string want;
  } cases[] = {
      {"inside the key", {R"({"e":"sk-unit/sec)", R"(ret-key-01"})"}, R"({"e":"***"})"},
      {"key escaped across pieces", {R"({"e":"sk-unit\)", R"(/secret-key-01 x"})"}, R"({"e":"*** x"})"},
      {"key in a piece of its own", {R"({"e":")", kKey, R"("})"}, R"({"e":"***"})"},
      {"empty pieces", {"", R"({"e":"sk-unit/)", "", R"(secret-key-01"})", ""}, R"({"e":"***"})"},
      {"no key", {R"({"e":)", R"("sk-unit/secret-key-0"})"}, R"({"e":"sk-unit/secret-key-0"})"},
  };
  const platform::text::KnownSecrets secrets = KeySecrets();
  for (const Case& c : cases) {
    TestPipe pipe;
    LineWriter out(pipe.write_fd());
    WriteMaskedJoined(out, &secrets, c.pieces);
    EXPECT_EQ(pipe.NextLine(), c.want) << c.name;
  }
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
  const std::string_view pieces[] = {line};
  WriteMaskedJoined(out, nullptr, pieces);
  EXPECT_EQ(pipe.NextLine(), R"({"error":"bad key ***"})");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pipe.NextLine(), line) << i;
}

}  // namespace
}  // namespace kelvar_server
