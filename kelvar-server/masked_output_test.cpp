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

}  // namespace
}  // namespace kelvar_server
