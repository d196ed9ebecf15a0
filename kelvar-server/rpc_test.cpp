#include "kelvar-server/rpc.h"

#include <gtest/gtest.h>

#include "platform/json/json.h"

#include <string>
#include <utility>
#include <vector>

#include "kelvar/event/builtin.h"

namespace kelvar_server {
namespace {

TEST(DecodeRequestTest, KeepsTheRawIdWithoutWhiteSpaceAndTheRawParams) {
  struct Row {
    std::string line;
    std::string id;
    std::string method;
    std::string params;
  };
  const std::vector<Row> rows = {
      {R"({"id":1,"method":"newSession"})", "1", "newSession", ""},
      {R"({"id":"a b","method":"m"})", R"("a b")", "m", ""},
      {R"({"id":-1.50e3,"method":"m"})", "-1.50e3", "m", ""},
      {R"({"id":12345678901234567890123,"method":"m"})", "12345678901234567890123", "m", ""},
      {R"({"id": { "k" : [ 1 , true ] } ,"method":"m"})", R"({"k":[1,true]})", "m", ""},
      {R"({"id":[ ],"method":"m"})", "[]", "m", ""},
      {R"({"id":false,"method":"m"})", "false", "m", ""},
      {R"({"id":"<&>","method":"m"})", R"("\u003c\u0026\u003e")", "m", ""},
      {R"({"id":null,"method":"m"})", "", "m", ""},
      {R"({"method":"m"})", "", "m", ""},
      {R"({"ID":7,"Method":"m","PARAMS":{"a" : 1}})", "7", "m", R"({"a" : 1})"},
      {R"({"id":1,"method":"m","params":null,"jsonrpc":"2.0","extra":[1]})", "1", "m", "null"},
      {R"({"id":1})", "1", "", ""},
      {R"({"id":1,"method":null})", "1", "", ""},
      // Invalid UTF-8 in an id is echoed repaired, as every string is
      // written, so that the answer stays valid JSON.
      {"{\"id\":\"a\xff\xe2\x82"
       "b\",\"method\":\"m\"}",
       R"("a\ufffd\ufffd\ufffdb")", "m", ""},
      {"{\"id\":{\"k\xc0\":\"\xed\xa0\x80\"},\"method\":\"m\"}", R"({"k\ufffd":"\ufffd\ufffd\ufffd"})", "m", ""},
      // A method name is decoded like every string.
      {R"({"method":"new\u0053ession\t"})", "", "newSession\t", ""},
      {"{\"method\":\"m\xff\"}", "", "m\xef\xbf\xbd", ""},
  };
  for (const Row& row : rows) {
    auto request = DecodeRequest(row.line);
    ASSERT_TRUE(request.ok()) << row.line << ": " << request.error().text();
    EXPECT_EQ(request->id, row.id) << row.line;
    EXPECT_EQ(request->HasId(), !row.id.empty()) << row.line;
    EXPECT_EQ(request->method, row.method) << row.line;
    EXPECT_EQ(request->params, row.params) << row.line;
  }
}

TEST(DecodeRequestTest, AMethodNameThatNeedsNoDecodingIsNotCopied) {
  const std::string line = R"({"id":1,"method":")" + std::string(100000, 'm') + R"("})";
  auto request = DecodeRequest(line);
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request->method.data(), line.data() + line.find('m', 10));
  EXPECT_EQ(request->method.size(), 100000u);
}

TEST(DecodeRequestTest, RejectsLinesThatAreNotRequestRecords) {
  const std::pair<std::string, std::string> rows[] = {
      {"nope", "invalid JSON at offset 1: invalid character in literal"},
      {R"({"id":1,"method":"m")", "unexpected end of JSON input"},
      {"[1,2]", "json: cannot unmarshal array into rpcRequest"},
      {"42", "json: cannot unmarshal number into rpcRequest"},
      {R"({"method":5})", "json: cannot unmarshal number into field method of type string"},
      {R"({"method":"m"} trailing)", "invalid JSON at offset 15: invalid character after top-level value"},
      {std::string(R"({"method":"m"})") + '\0', "invalid JSON at offset 14: invalid character after top-level value"},
      {"\xff\xfe", "invalid JSON at offset 0: invalid character looking for beginning of value"},
  };
  for (const auto& [line, want] : rows) {
    auto request = DecodeRequest(line);
    ASSERT_FALSE(request.ok()) << line;
    EXPECT_EQ(request.error().text(), want) << line;
  }
  // Params nested past the reader's limit are refused with the line, before
  // any handler could build (and recurse through) such a value.
  const std::string deep =
      R"({"id":1,"method":"runTurn","params":)" + std::string(9990, '[') + std::string(9990, ']') + "}";
  auto request = DecodeRequest(deep);
  ASSERT_FALSE(request.ok());
  // The line's own object is the first level, so the bracket that opens
  // level kMaxDepth + 1 is the one refused.
  const size_t offset = std::string(R"({"id":1,"method":"runTurn","params":)").size() + platform::json::kMaxDepth - 1;
  EXPECT_EQ(request.error().text(), "invalid JSON at offset " + std::to_string(offset) + ": exceeded max depth");
}

TEST(LinesTest, ResponsesAndNotificationsHaveTheirFixedShapes) {
  EXPECT_EQ(ResultLine("7", JsonMap()).Joined(), R"({"id":7,"result":{}})");
  EXPECT_EQ(ResultLine("", JsonMap().String("sessionId", "s")).Joined(), R"({"id":null,"result":{"sessionId":"s"}})");
  EXPECT_EQ(ResultLine("1", JsonMap().Raw("b", "2").String("a", "x")).Joined(), R"({"id":1,"result":{"a":"x","b":2}})");
  EXPECT_EQ(ErrorLine("\"a\"", kMethodNotFound, "unknown method: <x>").Joined(),
            R"({"id":"a","error":{"code":-32601,"message":"unknown method: \u003cx\u003e"}})");
  EXPECT_EQ(ErrorLine("", kParseError, "bad").Joined(), R"({"id":null,"error":{"code":-32700,"message":"bad"}})");

  // An error detail is written as if joined to the message first, whether it
  // goes in as it stands or quoted, and whether it is a view or a window of
  // a text the line takes over.
  const std::string details[] = {"",
                                 "plainName",
                                 "<x>",
                                 "a\tb\"c\\",
                                 "bad \xff byte",
                                 "sep \xe2\x80\xa8",
                                 "caf\xc3\xa9",
                                 std::string(OutLine::kCopiedPiece + 1, 'n')};
  for (const std::string& detail : details) {
    const std::string joined = ErrorLine("9", kMethodNotFound, "unknown method: " + detail).Joined();
    EXPECT_EQ(ErrorLine("9", kMethodNotFound, "unknown method: ", detail).Joined(), joined) << detail;
    const std::string holder = "{\"method\":\"" + detail + "\"}";
    EXPECT_EQ(ErrorLine("9", kMethodNotFound, "unknown method: ", TextWindow{holder, 11, detail.size()}).Joined(),
              joined)
        << detail;
  }
  EXPECT_EQ(ErrorLine("", kMethodNotFound, "unknown method: ", "x").Joined(),
            R"({"id":null,"error":{"code":-32601,"message":"unknown method: x"}})");

  // Map members come out in ascending byte order: upper case before lower.
  JsonMap map;
  map.String("turnId", "t").Raw("capabilities", "{}").String("Zeta", "z").String("agentName", "A");
  EXPECT_EQ(NotificationLine("m", map),
            R"({"method":"m","params":{"Zeta":"z","agentName":"A","capabilities":{},"turnId":"t"}})");

  EXPECT_EQ(TurnCompleteLine("s1", "t1", "completed"),
            R"({"method":"turnComplete","params":{"sessionId":"s1","status":"completed","turnId":"t1"}})");
  EXPECT_EQ(EventNotificationLine("s1", "t1", kelvar::event::TextDeltaEvent("hi")),
            R"({"method":"event","params":{"event":{"type":"text_delta","data":{"delta":"hi"}},)"
            R"("sessionId":"s1","turnId":"t1"}})");
}

}  // namespace
}  // namespace kelvar_server
