/*
 * Table-driven gtest checks of the envelope reader, the HTTP status errors, raw scalar extraction
 * and the token answer reader. All TakeData cases run through one loop, which picks the success or
 * the error branch by whether the case's expected code is empty. Error cases are matched by a text
 * prefix and by errcode::HasCode. The token tests fix one instant so that an expiry can be checked
 * as an exact offset from it. The mask test first reads its mixed-case body with ParseTokenAnswer,
 * so the mask is checked against member names the reader really accepts.
 */
#include "orvel-cli/auth/envelope.h"

#include <gtest/gtest.h>

#include "orvel-cli/errcode/errcode.h"

namespace orvel::auth {
namespace {

TEST(TakeDataTest, EnvelopeCases) {
  struct Case {
    const char* body;
    const char* data;   // expected data when ok
    const char* error;  // expected error text prefix otherwise
    // Empty for a success case; otherwise the errcode name that HasCode must find. The loop
    // branches on this field, not on `error`.
    const char* code;
  };
  // The code key appears twice in one case (0, then 20000); it succeeds whichever value the
  // decoder keeps, since both are success codes. -0 is taken as the integer 0 and succeeds, while
  // 0.0, 0e5, 2E4 and 1e-400 fail to decode as an integer.
  const Case cases[] = {
      {R"({"code":0,"data":{"a":[1, 2]}})", R"({"a":[1, 2]})", "", ""},
      // The data is handed on as written, never decoded: numbers no double
      // holds do not fail the answer.
      {R"( {"code":0,"data":{"x":1e400,"y":-0,"z":123456789012345678901234567890}} )",
       R"({"x":1e400,"y":-0,"z":123456789012345678901234567890})", "", ""},
      {R"({"code":0,"data":[1],"msg":"ok","code":20000})", "[1]", "", ""},
      {R"({"code":0})", "null", "", ""},
      {R"({"code":20000,"data":null})", "null", "", ""},
      {R"({"code":200,"data":"x"})", R"("x")", "", ""},
      {R"({"code":"0"})", "", "[NET_API_ERROR] 解析 API 响应失败: ", "NET_API_ERROR"},
      {R"({"code":200.5})", "", "[NET_API_ERROR] 解析 API 响应失败: ", "NET_API_ERROR"},
      // The code is an integer as written: values that merely equal a success
      // code are no success.
      {R"({"code":0.0,"data":1})", "",
       "[NET_API_ERROR] 解析 API 响应失败: json: cannot unmarshal number into field code of type int64",
       "NET_API_ERROR"},
      {R"({"code":0e5})", "", "[NET_API_ERROR] 解析 API 响应失败: json: cannot unmarshal number", "NET_API_ERROR"},
      {R"({"code":1e-400})", "", "[NET_API_ERROR] 解析 API 响应失败: json: cannot unmarshal number", "NET_API_ERROR"},
      {R"({"code":2E4})", "", "[NET_API_ERROR] 解析 API 响应失败: json: cannot unmarshal number", "NET_API_ERROR"},
      {R"({"code":-0,"data":2})", "2", "", ""},
      {"not json", "", "[NET_API_ERROR] 解析 API 响应失败: ", "NET_API_ERROR"},
      {R"({"data":1})", "", "[NET_API_ERROR] API 响应缺少 code 字段", "NET_API_ERROR"},
      {R"({"code":null})", "", "[NET_API_ERROR] API 响应缺少 code 字段", "NET_API_ERROR"},
      {R"({"code":40001,"msg":"expired"})", "", "[AUTH_TOKEN_EXPIRED] api error code=40001 msg=expired",
       "AUTH_TOKEN_EXPIRED"},
      {R"({"code":570001,"message":"m","msg":"x"})", "", "[AUTH_TOKEN_EXPIRED] api error code=570001 msg=m",
       "AUTH_TOKEN_EXPIRED"},
      {R"({"code":5,"msg":"bad","data":null})", "", "[NET_API_ERROR] api error code=5 msg=bad data=null",
       "NET_API_ERROR"},
      {R"({"code":5,"msg":"bad"})", "", "[NET_API_ERROR] api error code=5 msg=bad", "NET_API_ERROR"},
  };
  for (const Case& c : cases) {
    auto got = TakeData(c.body);
    // An empty C string marks a success case; testing the first character needs no std::string.
    if (*c.code == '\0') {
      // ASSERT rather than EXPECT, so a failed result is never dereferenced on the next line; the
      // message prints the error text.
      ASSERT_TRUE(got.ok()) << c.body << ": " << got.error().text();
      EXPECT_EQ(*got, c.data) << c.body;
      continue;
    }
    ASSERT_FALSE(got.ok()) << c.body;
    // rfind(prefix, 0) == 0 is a starts-with test, because it only looks for a match at position
    // 0. It lets the decoder's cause text after ": " vary.
    EXPECT_EQ(got.error().text().rfind(c.error, 0), 0u) << got.error().text();
    EXPECT_TRUE(errcode::HasCode(got.error(), c.code)) << c.body;
  }
  // The prefix match would also accept trailing text, so this pins the exact text: with no data
  // member, no " data=" part is added, unlike the data:null case above.
  EXPECT_EQ(TakeData(R"({"code":5,"msg":"bad"})").error().text(), "[NET_API_ERROR] api error code=5 msg=bad");
}

TEST(CodeToErrorTest, StatusCases) {
  // A 401 keeps ": " even with an empty body, while the 502 with body " \n" drops it because the
  // trimmed body is empty. The host keeps its port.
  EXPECT_EQ(CodeToError("GET", "http://127.0.0.1:8080/orvel_cli/list_merchant", 401, "").text(),
            "[AUTH_TOKEN_EXPIRED] method=GET host=127.0.0.1:8080 path=/orvel_cli/list_merchant HTTP 401: ");
  EXPECT_EQ(CodeToError("GET", "http://h/orvel_cli/list_merchant", 502, " \n").text(),
            "[NET_API_ERROR] method=GET host=h path=/orvel_cli/list_merchant HTTP 502");
  // The query stays inside path= with its escapes as written, and the body is trimmed to "boom".
  EXPECT_EQ(CodeToError("POST", "http://h/x?merchant_id=a%20b", 500, " boom\n").text(),
            "[NET_API_ERROR] method=POST host=h path=/x?merchant_id=a%20b HTTP 500: boom");
  // An empty method gives request=<unknown> even though the URL itself parses.
  EXPECT_EQ(RequestErrorInfo("", "http://h/x"), "request=<unknown>");
}

TEST(RawJSONScalarTest, Cases) {
  EXPECT_EQ(RawJSONScalar("12345"), "12345");
  // A quoted string loses its quotes and the spaces around 7.
  EXPECT_EQ(RawJSONScalar(R"(" 7 ")"), "7");
  // null, bools and objects come back empty, and so does empty input.
  EXPECT_EQ(RawJSONScalar("null"), "");
  EXPECT_EQ(RawJSONScalar("true"), "");
  EXPECT_EQ(RawJSONScalar("{}"), "");
  EXPECT_EQ(RawJSONScalar(""), "");
}

TEST(TokenAnswerTest, ReadsUserAndExpiry) {
  // A fixed instant, 1700000000 seconds after the epoch, so that expiry can be compared as an
  // exact duration.
  const Timestamp now = Timestamp::Local(Timestamp::Time(std::chrono::seconds(1700000000)));
  auto creds = ParseTokenAnswer(
      R"({"code":0,"data":{"access_token":"A","refresh_token":"R","expires_in":7200,"merchant_id":" 4 ",
          "project_id":"34","user_info":{"id":1024,"nickname":"nick"}}})",
      now);
  ASSERT_TRUE(creds.ok()) << creds.error().text();
  // The numeric user_info id 1024 comes back as the text "1024", and merchant_id " 4 " is trimmed
  // to "4".
  EXPECT_EQ(creds->user_id, "1024");
  EXPECT_EQ(creds->user_name, "nick");
  EXPECT_EQ(creds->initial_merchant_id, "4");
  EXPECT_EQ(creds->initial_project_id, "34");
  EXPECT_EQ(creds->access_token_expiry.when() - now.when(), std::chrono::seconds(7200));

  // The user record here sits under `user` with user_id and username, and the body has no code at
  // all, yet the answer is accepted.
  auto with_user = ParseTokenAnswer(R"({"data":{"access_token":"A","user":{"user_id":"u1","username":"ann"}}})", now);
  ASSERT_TRUE(with_user.ok());
  EXPECT_EQ(with_user->user_id, "u1");
  EXPECT_EQ(with_user->user_name, "ann");
  // No expires_in, or 0: the documented default lifetime, not expired at once.
  EXPECT_EQ(with_user->access_token_expiry.when() - now.when(), kDefaultTokenLifetime);
  auto zero = ParseTokenAnswer(R"({"data":{"access_token":"A","expires_in":0}})", now);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->access_token_expiry.when() - now.when(), kDefaultTokenLifetime);

  auto numeric_user = ParseTokenAnswer(R"({"data":{"access_token":"A","user":{"id":5,"name":"x"}}})", now);
  ASSERT_TRUE(numeric_user.ok());
  EXPECT_EQ(numeric_user->user_id, "");  // a user record that does not decode is ignored

  // An empty data object is a sign-in failure with its own text, not a decode error.
  auto missing = ParseTokenAnswer(R"({"data":{}})", now);
  EXPECT_EQ(missing.error().text(), "[AUTH_LOGIN_FAILED] token response did not include an access token");
  // A non-string access_token fails as a decode error, still under the AUTH_LOGIN_FAILED code.
  auto broken = ParseTokenAnswer(R"({"data":{"access_token":7}})", now);
  EXPECT_EQ(broken.error().text().rfind("[AUTH_LOGIN_FAILED] decode token response: ", 0), 0u);
}

TEST(TokenAnswerTest, HugeLifetimesAreClamped) {
  const Timestamp now = Timestamp::Local(Timestamp::Time(std::chrono::seconds(1700000000)));
  // Two values past the cap: the int64 maximum, and one second over kMaxTokenLifetime (10 * 365 *
  // 24 * 3600 = 315360000). Both must land exactly on the cap, so the first must not overflow on
  // its way to a time point.
  for (const char* expires_in : {"9223372036854775807", "315360001"}) {
    // Built by concatenation so the number is written raw in the JSON, not quoted.
    auto creds = ParseTokenAnswer(std::string(R"({"data":{"access_token":"A","expires_in":)") + expires_in + "}}", now);
    ASSERT_TRUE(creds.ok()) << expires_in;
    EXPECT_EQ(creds->access_token_expiry.when() - now.when(), kMaxTokenLifetime) << expires_in;
  }
}

TEST(TokenAnswerTest, MaskHidesTokensOnly) {
  // An empty id_token value must not upset the mask, and user_id, which is no token member, must
  // stay as written.
  std::string masked = MaskTokenAnswer(R"({"code":0,"data":{"access_token":"secret","id_token":"","user_id":"7"}})");
  EXPECT_EQ(masked.find("secret"), std::string::npos);
  EXPECT_NE(masked.find(R"("user_id":"7")"), std::string::npos);
  // A body that is not JSON comes back unchanged.
  EXPECT_EQ(MaskTokenAnswer("plain"), "plain");

  // The reader takes names without regard to ASCII case; so does the mask.
  const std::string mixed = R"({"code":0,"dAta":{"ACCESS_TOKEN":"tok-a","Refresh_Token":"tok-r","id_TOKEN":"tok-i"}})";
  auto read = ParseTokenAnswer(mixed, Timestamp::LocalNow());
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->access_token, "tok-a");
  masked = MaskTokenAnswer(mixed);
  // Each of the three token values must be gone, whatever ASCII case its member name uses.
  for (const char* token : {"tok-a", "tok-r", "tok-i"}) EXPECT_EQ(masked.find(token), std::string::npos) << masked;
}

}  // namespace
}  // namespace orvel::auth
