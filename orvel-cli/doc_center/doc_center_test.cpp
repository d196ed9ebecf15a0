#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orvel-cli/doc_center/doc_client.h"
#include "orvel-cli/doc_center/format.h"
#include "orvel-cli/doc_center/help_center.h"
#include "orvel-cli/doc_center/mac_address.h"

namespace orvel::doc_center {
namespace {

TEST(MacAddressTest, LowestIndexUpNonLoopbackUnicastWins) {
  std::vector<NetInterface> ifs = {
      {6, "en0", true, false, {0x3c, 0x22, 0xfb, 0x01, 0x02, 0x03}},
      {4, "bridge0", true, false, {0x36, 0xAB, 0, 0, 0, 9}},
      {1, "lo0", true, true, {2, 0, 0, 0, 0, 1}},
      {2, "down", false, false, {2, 0, 0, 0, 0, 2}},
      {3, "multicast", true, false, {1, 0, 0x5e, 0, 0, 1}},
  };
  EXPECT_EQ(*MACAddressFromInterfaces(ifs), "36:ab:00:00:00:09");
  ifs.erase(ifs.begin() + 1);
  EXPECT_EQ(*MACAddressFromInterfaces(ifs), "3c:22:fb:01:02:03");
  EXPECT_EQ(MACAddressFromInterfaces({{1, "zero", true, false, {0, 0, 0, 0, 0, 0}}}).error().text(),
            "未找到可用的物理网卡 MAC 地址");
  EXPECT_EQ(NormalizeMACAddress("aa:bb:cc:dd:ee").error().text(), "[INP_INVALID] 必须是 6 字节 MAC 地址");
  EXPECT_EQ(NormalizeMACAddress("01:00:5e:00:00:01").error().text(), "[INP_INVALID] 必须是单播物理网卡 MAC 地址");
}

TEST(EnvelopeTest, DocumentCentreAndHelpCentreWordFailuresTheirOwnWay) {
  struct Case {
    std::string body, doc_error, rag_error;
  } cases[] = {
      {R"({"code":500})", "[NET_API_ERROR] 业务错误 code=500 msg=unknown error",
       "[NET_API_ERROR] api error code=500 msg="},
      {R"({"code":7,"message":" ","msg":" busy "})", "[NET_API_ERROR] 业务错误 code=7 msg=busy",
       "[NET_API_ERROR] api error code=7 msg=busy"},
      {R"({"message":"x"})", "[NET_API_ERROR] 响应缺少 code 字段", "[NET_API_ERROR] 响应缺少 code 字段"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEnvelope(c.body).error().text(), c.doc_error) << c.body;
    EXPECT_EQ(UnwrapRAGResponse(c.body).error().text(), c.rag_error) << c.body;
  }
  EXPECT_TRUE(CheckEnvelope(R"({"code":"0"})").error().text().starts_with("[NET_API_ERROR] 解析响应失败: "));
  // A code written as a fraction or with an exponent is no success code.
  for (const char* body : {R"({"code":0.0})", R"({"code":0e5})", R"({"code":1e-400})"}) {
    EXPECT_TRUE(CheckEnvelope(body).error().text().starts_with("[NET_API_ERROR] 解析响应失败: ")) << body;
    EXPECT_TRUE(UnwrapRAGResponse(body).error().text().starts_with("[NET_API_ERROR] 解析响应失败: ")) << body;
  }
  EXPECT_EQ(*UnwrapRAGResponse(R"({"code":20000,"data":[1]})"), "[1]");
  EXPECT_EQ(*UnwrapRAGResponse(R"({"code":0})"), "null");
}

TEST(FormatTest, InfoPrefersMarkdownThenTextContent) {
  const std::string body =
      R"({"request_id":"r","code":0,"data":{"info":{"uuid":"u1","name":"N","type":2,"abstract":"A","content":"c",)"
      R"("markdown_content":"  ","txt_content":"T <b>","created_at":5,"path":{"uuid":"f","name":"F"}}}})";
  EXPECT_EQ(*FormatInfoOutput(body, true), "uuid:\nu1\n\nabstract:\nA\n\nname:\nN\n\ntext_content:\nT <b>\n");
  EXPECT_EQ(
      *FormatInfoOutput(body, false),
      "{\n  \"request_id\": \"r\",\n  \"message\": \"\",\n  \"code\": 0,\n  \"data\": {\n    \"info\": {\n"
      "      \"uuid\": \"u1\",\n      \"name\": \"N\",\n      \"type\": 2,\n      \"abstract\": \"A\",\n"
      "      \"path\": {\n        \"uuid\": \"f\",\n        \"name\": \"F\"\n      },\n"
      "      \"content\": \"c\",\n      \"markdown_content\": \"  \",\n      \"text_content\": \"T \\u003cb\\u003e\"\n"
      "    }\n  }\n}\n");
  EXPECT_FALSE(FormatInfoOutput(R"({"code":0,"data":{"info":{"uuid":5}}})", false).ok());
}

TEST(FormatTest, SearchHitsHideTypeFieldsAndKeepFloatScores) {
  const std::string data =
      R"([{"article_name":"x","content":"C1","article_id":"a1","score":0.85,)"
      R"("fields":[{"field":"Type","value":"faq"},{"field":"title","value":"T"}]},)"
      R"({"content":"C2","article_id":"a2","score":1,"fields":[{"field":"original_content","value":"o"}]}])";
  EXPECT_EQ(
      *FormatHelpCenterSearchOutput(data, true),
      "article_id:\na1\n\nscore:\n0.85\n\ntitle:\nT\n\ncontent:\nC1\n\narticle_id:\na2\n\nscore:\n1\n\ncontent:\nC2\n");
  auto json_out = nlohmann::ordered_json::parse(*FormatHelpCenterSearchOutput(data, false));
  EXPECT_EQ(json_out[0].dump(),
            R"({"content":"C1","article_id":"a1","score":0.85,"fields":[{"field":"title","value":"T"}]})");
  EXPECT_FALSE(json_out[1].contains("fields"));
  EXPECT_EQ(*FormatHelpCenterSearchOutput("[]", true), "");
  EXPECT_EQ(*FormatHelpCenterSearchOutput("[]", false), "[]\n");
}

TEST(TreeSearchTest, MatchesLeavesOnlyWithAncestorPathAndCountsBeyondLimit) {
  auto items = nlohmann::json::parse(R"([
    {"uuid":"g","name":" Guide ","child":[null,{"uuid":"s","name":"SDK","child":[
        {"uuid":"l1","name":"Unity guide","desc":"d","data_type":2},{"uuid":"l2","name":"other"}]},
      {"uuid":"l3","name":"GUIDE two"}]},
    {"uuid":"e","name":"Empty guide folder","child":[]}])");
  auto r = SearchTreeTitles(items, " guide ", 100);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(
      r->dump(),
      R"({"keyword":"guide","total":3,"items":[{"uuid":"l1","name":"Unity guide","path":"Guide / SDK","desc":"d","data_type":2},)"
      R"({"uuid":"l3","name":"GUIDE two","path":"Guide","data_type":0},{"uuid":"e","name":"Empty guide folder","data_type":0}]})");
  auto limited = SearchTreeTitles(items, "guide", 1);
  EXPECT_EQ((*limited)["total"], 3);
  EXPECT_EQ((*limited)["items"].size(), 1u);
  EXPECT_EQ(SearchTreeTitles(items, "x", 0).error().text(), "[INP_INVALID] limit 必须在 1 到 1000 之间");
  EXPECT_EQ(SearchTreeTitles(items, " ", 5).error().text(), "[INP_MISSING] keyword 必填");
}

// The search finds a node's members as the tree listing does: the exact name
// wins, else the case-insensitive match last in byte order.
TEST(TreeSearchTest, FindsMembersByTheListingsRule) {
  auto items = nlohmann::json::parse(R"([
    {"UUID":"g","Name":"Guide to setup"},
    {"uuid":"x","name":"Exact guide","NAME":"not this"},
    {"Child":[{"Name":"guide inside","DESC":"d","Data_Type":3}],"NAME":"Folder","name":"folder"},
    {"nAme":"guide a","Name":"ignored b"}])");
  auto r = SearchTreeTitles(items, "guide", 100);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->dump(), R"({"keyword":"guide","total":4,"items":[{"uuid":"g","name":"Guide to setup","data_type":0},)"
                       R"({"uuid":"x","name":"Exact guide","data_type":0},)"
                       R"({"uuid":"","name":"guide inside","path":"folder","desc":"d","data_type":3},)"
                       R"({"uuid":"","name":"guide a","data_type":0}]})");
}

}  // namespace
}  // namespace orvel::doc_center
