/*
 * Table-driven tests of ReadGatewayAnswer: one table of codex error messages that must each give
 * an answer with a set kind, status and summary, and one list of messages that must each give
 * nullopt. Each row's name is streamed into its assertions, so a failing check names the row it
 * came from.
 */
#include "lumora-doctor/src/checks/spawn_probe/gateway_answer.h"

#include <gtest/gtest.h>

namespace lumora_doctor::checks::spawn_probe {
namespace {

using Kind = GatewayAnswerKind;

// The messages as codex 0.177.3 printed them (the captures' error lines),
// and those it words the same way for other answers.
TEST(GatewayAnswerTest, WhatCodexSaysOfTheGatewaysAnswer) {
  // Kind follows KindOf, so 400, 403, 409 and 422 expect kRefused, 429 expects kRateLimited and
  // 504 kServerError. The 409 row keeps ", url: not here" because a blank follows the marker, so
  // WithoutUrl leaves the text whole. The 422 row keeps its body because it has no "error" member.
  // In the text-error row the expected summary has a backslash and n where the message had a
  // newline, which is how QuotedMessage shows it.
  const struct {
    const char* name;
    std::string message;
    Kind kind;
    int status;  // 0: codex names none
    std::string summary;
  } cases[] = {
      {"403 with its message",
       "unexpected status 403 Forbidden: Your organisation has not enabled model gpt-test "
       "for this key, url: http://127.0.0.1:18731/llm/v1/responses",
       Kind::kRefused, 403,
       "gateway answered 403 Forbidden: Your organisation has not enabled model gpt-test for this key"},
      {"403 whose message says Unauthorized",
       "unexpected status 403 Forbidden: Unauthorized: this key cannot use model gpt-test, url: "
       "http://127.0.0.1:18731/llm/v1/responses",
       Kind::kRefused, 403, "gateway answered 403 Forbidden: Unauthorized: this key cannot use model gpt-test"},
      {"504 with its body", "unexpected status 504 Gateway Timeout: upstream said no, url: http://gw/v1/responses",
       Kind::kServerError, 504, "gateway answered 504 Gateway Timeout: upstream said no"},
      {"a JSON error body's message",
       R"(unexpected status 400 Bad Request: {"error":{"message":"Unsupported model x","type":"invalid_request_error"}})"
       R"(, url: http://gw/v1/responses)",
       Kind::kRefused, 400, "gateway answered 400 Bad Request: Unsupported model x"},
      {"another body quoted whole",
       R"(unexpected status 422 Unprocessable Entity: {"detail": "no"}, url: http://gw/v1/r)", Kind::kRefused, 422,
       R"(gateway answered 422 Unprocessable Entity: {"detail": "no"})"},
      {"a message ending in words that are no URL", "unexpected status 409 Conflict: see the field, url: not here",
       Kind::kRefused, 409, "gateway answered 409 Conflict: see the field, url: not here"},
      {"429", "exceeded retry limit, last status: 429 Too Many Requests", Kind::kRateLimited, 429,
       "gateway answered 429 Too Many Requests (codex exceeded its retry limit)"},
      {"500", "We\xe2\x80\x99re currently experiencing high demand, which may cause temporary errors.",
       Kind::kServerError, 0,
       "gateway answered with a server error (codex: We\xe2\x80\x99re currently experiencing high demand, which may "
       "cause temporary errors.)"},
      {"400 with its JSON body",
       R"({"error": {"message": "Model gpt-test is not offered on the Hobby plan; ask an admin to enable it", )"
       R"("type": "invalid_request_error"}})",
       Kind::kRefused, 0,
       "gateway refused the request: Model gpt-test is not offered on the Hobby plan; ask an admin to enable it"},
      {"a JSON error that is a text", R"({"error": "quota\nspent"})", Kind::kRefused, 0,
       "gateway refused the request: quota\\nspent"},
  };
  // ASSERT_TRUE leaves the test at the first row that gives nullopt, because the EXPECTs after it
  // dereference answer; the rows after that one are then not checked.
  for (const auto& c : cases) {
    std::optional<GatewayAnswer> answer = ReadGatewayAnswer(c.message);
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(answer->kind, c.kind) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(answer->summary, c.summary) << c.name;
  }
}

// Codex's other errors are no answer of the gateway.
TEST(GatewayAnswerTest, OtherMessagesAreNoAnswer) {
  // Each message misses one rule. "40x" stops from_chars after two digits. "4000 Odd" has no blank
  // after three digits. The bare "exceeded retry limit" is shorter than the full prefix. The JSON
  // texts lack an "error" member or a string message. "{not json" fails to parse. The rest match
  // no prefix and do not contain the high-demand phrase.
  for (const char* message :
       {"", "The model gpt-test does not exist", "Reconnecting... waiting for network", "unexpected status 40x Bad",
        "unexpected status 4000 Odd", "exceeded retry limit", R"({"detail": "no error member"})",
        R"({"error": {"code": 5}})", "{not json", "Missing environment variable: `LUMORA_API_KEY`."}) {
    EXPECT_FALSE(ReadGatewayAnswer(message).has_value()) << message;
  }
}

}  // namespace
}  // namespace lumora_doctor::checks::spawn_probe
