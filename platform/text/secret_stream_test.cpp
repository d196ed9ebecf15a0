#include "platform/text/secret_stream.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::text {
namespace {

KnownSecrets Secrets() {
  KnownSecrets secrets("***", 6);
  secrets.Add("AT_secret/tok+access-01");
  secrets.Add("abababab");
  return secrets;
}

std::string Streamed(const KnownSecrets& secrets, const std::vector<std::string_view>& pieces) {
  SecretStream stream(secrets);
  std::string out;
  for (const std::string_view piece : pieces) out += stream.Feed(piece);
  return out + stream.Finish();
}

TEST(SecretStreamTest, PiecesMaskAsTheWholeText) {
  struct Case {
    const char* name;
    std::vector<std::string_view> pieces;
  };
  const Case cases[] = {
      {"one piece", {"x AT_secret/tok+access-01 y"}},
      {"split inside the value", {"x AT_secret/to", "k+access-01 y"}},
      {"split inside an escape", {R"(x AT_secret\)", R"(/tok+access-01 y)"}},
      {"split inside a percent escape", {"x AT_secret%2", "Ftok+access-01 y"}},
      {"split at a line break", {"x AT_secret/tok\n", "+access-01 y"}},
      {"byte by byte", {"a", "b", "a", "b", "a", "b", "a", "b", "a", "b"}},
      {"empty pieces", {"", "AT_secret/tok+access-01", ""}},
      {"nothing", {}},
  };
  const KnownSecrets secrets = Secrets();
  for (const Case& c : cases) {
    std::string whole;
    for (const std::string_view piece : c.pieces) whole += piece;
    EXPECT_EQ(Streamed(secrets, c.pieces), secrets.Mask(whole)) << c.name;
  }
}

}  // namespace
}  // namespace platform::text
