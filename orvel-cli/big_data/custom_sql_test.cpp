/*
 * Tests the custom-SQL export path: a server answer is parsed into a CustomSQLAnswer, its items
 * become a CSV file with a timestamped, sanitized name, and the download-link search, the sorted
 * JSON printer and the CSV quoting rule are each checked on their own. Every export takes its time
 * from At() and formats it in local time, so tests pin TZ to UTC to get a fixed stem. Written
 * files are read back and compared byte for byte. Cases that need an unsuffixed name get a TempDir
 * of their own, because a second export of the same name would take a numbered suffix.
 */
#include "orvel-cli/big_data/custom_sql.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "orvel-cli/big_data/csv_writer.h"
#include "orvel-cli/errcode/errcode.h"
#include "platform/fs/files.h"
#include "platform/testing/program.h"

namespace orvel::big_data {
namespace {

using platform::testing::TempDir;

// 2026-06-24 15:30:00 in the test's local time zone (TZ is set to UTC).
std::chrono::system_clock::time_point At() {
  // A fixed instant, so every export in a test builds the same stem and the expected file names
  // below stay stable.
  return std::chrono::system_clock::time_point{std::chrono::seconds(1782315000)};
}

// The umask can only be read by setting it, so this sets it to 0, restores the old mask at once
// and returns it.
mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A parse failure is recorded without ending the test, and an empty answer is returned so a loop
// over cases goes on instead of dereferencing a failed result.
CustomSQLAnswer Answer(const std::string& data) {
  auto answer = ParseSearchCustomSQLResponse(data);
  EXPECT_TRUE(answer.ok()) << data << ": " << answer.error().text();
  return answer.ok() ? std::move(*answer) : CustomSQLAnswer{};
}

class CustomSQLExportTest : public ::testing::Test {
 protected:
  // tzset makes the TZ change take effect for local-time formatting in the current process.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // Shared by the tests that need several files in one folder, or a folder path that must stay
  // absent.
  TempDir dir_;
};

TEST_F(CustomSQLExportTest, RowsBecomeCsv) {
  // Headers come from `columns` when it is present (longer rows are cut, shorter ones padded),
  // else from the union of object keys, else col_N up to the longest array row, else a single
  // `value` column for scalars; nested values are written as compact JSON with sorted keys.
  const struct {
    const char* name;
    const char* data;
    const char* csv;
  } cases[] = {
      {"objects without columns", R"({"items":[{"a":1,"b":2},{"b":3,"c":4}]})", "a,b,c\n1,2,\n,3,4\n"},
      {"arrays without columns", R"({"items":[[1,2,3],[4,5]]})", "col_1,col_2,col_3\n1,2,3\n4,5,\n"},
      {"columns win", R"({"columns":["x","y"],"items":[[1,2,3],[4]]})", "x,y\n1,2\n4,\n"},
      {"empty items with columns", R"({"columns":["x","y"],"items":[]})", "x,y\n"},
      // A lone empty cell is written "": an empty line would be skipped by
      // readers and the row lost.
      {"scalars", R"({"items":["a",null,"",true,{"k":"v"}]})",
       "value\na\n\"\"\n\"\"\ntrue\n\"{\"\"k\"\":\"\"v\"\"}\"\n"},
      {"one column with nulls", R"({"columns":["n"],"items":[{"n":null},{"n":1},{"m":2}]})", "n\n\"\"\n1\n\"\"\n"},
      {"one empty column name", R"({"columns":[""],"items":[[null]]})", "\"\"\n\"\"\n"},
      {"two columns keep bare empties", R"({"items":[[null,null]]})", "col_1,col_2\n,\n"},
      {"digits as sent", R"({"items":[[1234567,1234567890123456789,0.00001,100000,1.50]]})",
       "col_1,col_2,col_3,col_4,col_5\n1234567,1234567890123456789,0.00001,100000,1.50\n"},
      {"nested values and quoting",
       R"({"items":[{"a":{"z":1,"y":[2,3]},"b":"say \"hi\"","c":" lead","d":"\\.","e":"x\ny"}]})",
       "a,b,c,d,e\n\"{\"\"y\"\":[2,3],\"\"z\"\":1}\",\"say \"\"hi\"\"\",\" lead\",\"\\.\",\"x\ny\"\n"},
  };
  // Each case writes into a fresh folder, so the file never takes a suffix.
  for (const auto& c : cases) {
    CustomSQLAnswer answer = Answer(c.data);
    TempDir dir;
    auto path = SaveCustomSQLItemsToDir(answer, dir.path(), "custom_sql", At());
    ASSERT_TRUE(path.ok()) << c.name << ": " << path.error().text();
    // The name is the stem given, an underscore, At() formatted as date_time in local time, and
    // ".csv".
    EXPECT_EQ(*path, dir.Join("custom_sql_20260624_153000.csv")) << c.name;
    EXPECT_EQ(platform::fs::ReadFile(*path).value_or(""), c.csv) << c.name;
  }
}

// Runs in one second into one folder each get a file of their own; whatever
// holds a name already (another run's file, a planted link, even a dangling
// one) is left alone and the next suffix taken.
TEST_F(CustomSQLExportTest, ExportsNeverShareOrReplaceAFile) {
  // A real file outside the export names; the link planted at suffix _3 points to it.
  const std::string outside = dir_.WriteFile("outside/secret.csv", "theirs");
  ASSERT_EQ(::symlink(outside.c_str(), dir_.Join("custom_sql_20260624_153000_3.csv").c_str()), 0);
  // A dangling link at suffix _4, whose target must still not exist after the runs.
  ASSERT_EQ(::symlink(dir_.Join("nowhere").c_str(), dir_.Join("custom_sql_20260624_153000_4.csv").c_str()), 0);
  const std::string rows[] = {"1", "2", "3"};
  std::vector<std::string> paths;
  for (const std::string& row : rows) {
    auto path = SaveCustomSQLItemsToDir(Answer(R"({"items":[)" + row + "]}"), dir_.path(), "custom_sql", At());
    ASSERT_TRUE(path.ok()) << path.error().text();
    paths.push_back(*path);
  }
  // Trace: the first run takes the bare name, the second finds it taken and takes _2, and the
  // third finds the bare name, _2, the link at _3 and the dangling link at _4 all present, so it
  // takes _5.
  EXPECT_EQ(paths, (std::vector<std::string>{dir_.Join("custom_sql_20260624_153000.csv"),
                                             dir_.Join("custom_sql_20260624_153000_2.csv"),
                                             dir_.Join("custom_sql_20260624_153000_5.csv")}));
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(platform::fs::ReadFile(paths[i]).value_or(""), "value\n" + rows[i] + "\n");
    struct stat st {};
    ASSERT_EQ(::lstat(paths[i].c_str(), &st), 0);
    // lstat reports the file itself, so a link would show here; the expected mode is 0666 less the
    // umask.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~Umask()) << paths[i];
  }
  // The file behind the _3 link still holds its own text, and the dangling link's target was never
  // created.
  EXPECT_EQ(platform::fs::ReadFile(outside).value_or(""), "theirs");
  EXPECT_NE(::access(dir_.Join("nowhere").c_str(), F_OK), 0);
}

// Covered here: rows that mix objects and arrays, items that are empty with no columns, items that
// are null or missing, and items that are not an array.
TEST_F(CustomSQLExportTest, RowsThatCannotBeExported) {
  const struct {
    const char* data;
    const char* error;
  } cases[] = {
      {R"({"items":[{"a":1},[2]]})", "结果集行结构不一致"},
      {R"({"items":[[1],{"a":2}]})", "结果集行结构不一致"},
      {R"({"items":[]})", "没有可导出的表头"},
      {R"({"items":null})", "没有可导出的结果集"},
      {R"({"total":3})", "没有可导出的结果集"},
      {R"({"items":{"a":1}})", "解析结果集失败: json: cannot unmarshal object into array"},
  };
  for (const auto& c : cases) {
    CustomSQLAnswer answer = Answer(c.data);
    auto path = SaveCustomSQLItemsToDir(answer, dir_.Join("never"), "custom_sql", At());
    ASSERT_FALSE(path.ok()) << c.data;
    EXPECT_EQ(path.error().text(), c.error) << c.data;
    struct stat st {};
    // The folder `never` must still be absent, which proves each check fails before any directory
    // or file is made.
    EXPECT_NE(::stat(dir_.Join("never").c_str(), &st), 0) << "the disk was touched for " << c.data;
  }
}

// The folder cannot be made (a file stands in its path), or the file cannot
// be created in it (a name longer than the system takes): both are coded
// write failures the user can act on.
TEST_F(CustomSQLExportTest, DiskFailuresAreCodedWriteFailures) {
  // A regular file at `plain` makes `plain/sub` impossible to create as a directory.
  dir_.WriteFile("plain", "a file");
  const struct {
    std::string dir, name, error;
  } cases[] = {
      {dir_.Join("plain/sub"), "custom_sql", "[IO_WRITE_FAILED] 创建目录失败: "},
      {dir_.path(), std::string(300, 'n'), "[IO_WRITE_FAILED] 创建结果文件失败: "},
  };
  for (const auto& c : cases) {
    auto path = SaveCustomSQLItemsToDir(Answer(R"({"items":[1]})"), c.dir, c.name, At());
    ASSERT_FALSE(path.ok()) << c.error;
    // rfind(prefix, 0) == 0 checks only that the text starts with the expected prefix, since the
    // system's message after it varies.
    EXPECT_EQ(path.error().text().rfind(c.error, 0), 0u) << path.error().text();
    EXPECT_TRUE(errcode::HasCode(path.error(), errcode::kIoWriteFailed)) << c.error;
  }
}

// Decode errors name the field and the type it needed; the checks turn nonzero codes into
// NET_API_ERROR texts.
TEST(CustomSQLAnswerTest, DecodeAndChecks) {
  EXPECT_EQ(ParseSearchCustomSQLResponse(R"({"total":"3"})").error().text(),
            "json: cannot unmarshal string into field total of type int64");
  EXPECT_EQ(ParseSearchCustomSQLResponse(R"([1])").error().text(),
            "json: cannot unmarshal array into SearchCustomSQLResponse");
  CustomSQLAnswer answer = Answer(R"({"common_resp":{"code":20000},"biz_resp":{"code":500,"msg":"timeout"}})");
  EXPECT_TRUE(CheckCommonResp(answer.common_resp).ok());
  EXPECT_EQ(CheckBizResp(answer.biz_resp).error().text(), "[NET_API_ERROR] 查询错误 code=500 msg=timeout");
  // A code with no msg reports "unknown error".
  EXPECT_EQ(CheckCommonResp(CommonResp{.code = 1}).error().text(), "[NET_API_ERROR] 业务错误 code=1 msg=unknown error");
  // 0e5 is a valid JSON number but not integer text, so it is refused for an int64 field.
  EXPECT_EQ(ParseSearchCustomSQLResponse(R"({"biz_resp":{"code":0e5}})").error().text(),
            "json: cannot unmarshal number into field code of type int64");
  // A top-level null gives an empty answer: the checks pass and `items` is absent, not an empty
  // array.
  CustomSQLAnswer null_answer = Answer("null");
  EXPECT_TRUE(CheckCommonResp(null_answer.common_resp).ok());
  EXPECT_FALSE(null_answer.items.has_value());
}

// The answer record's members are found as its envelope's are: the exact
// name wins, else the case-insensitive match last in byte order.
TEST(CustomSQLAnswerTest, MembersFoundByTheEnvelopesRule) {
  CustomSQLAnswer answer =
      Answer(R"({"Biz_Resp":{"code":500,"msg":"timeout"},"ITEMS":[[1]],"Columns":["a"],"columns":["b"]})");
  EXPECT_EQ(CheckBizResp(answer.biz_resp).error().text(), "[NET_API_ERROR] 查询错误 code=500 msg=timeout");
  ASSERT_TRUE(answer.items.has_value());
  EXPECT_EQ(answer.tree.Count(*answer.items), 1u);
  // Both "Columns" and "columns" are present, and the exact name wins, giving b.
  EXPECT_EQ(answer.columns, std::vector<std::string>{"b"});
  // "Total" is matched case-insensitively, and the error still names the field as total.
  EXPECT_EQ(ParseSearchCustomSQLResponse(R"({"Total":"3"})").error().text(),
            "json: cannot unmarshal string into field total of type int64");
}

// Cases: values are trimmed; cdn_url is preferred over download_url; only http or https (in any
// case) with a host counts; nested objects are searched; top-level items, matched
// case-insensitively, are never searched, while items under another member are.
TEST(CustomSQLAnswerTest, DownloadLinkSearch) {
  const struct {
    const char* data;
    const char* url;
  } cases[] = {
      {R"({"cdn_url":" https://cdn.example/x.csv "})", "https://cdn.example/x.csv"},
      {R"({"download_url":"https://b.example/","cdn_url":"https://a.example/"})", "https://a.example/"},
      {R"({"cdn_url":"ftp://a.example/x","file_url":"HTTP://b.example/y"})", "HTTP://b.example/y"},
      {R"({"cdn_url":"https:///nohost","other":"https://not-a-link-key.example"})", ""},
      {R"({"items":[[1,2]]})", ""},
      {R"({"meta":{"export":[{"down_url":"https://nested.example/e"}]}})", "https://nested.example/e"},
      // The rows are data: a column of links is exported, never followed.
      {R"({"items":[{"name":"x"},{"export_url":"https://rows.example/1"}]})", ""},
      {R"({"Items":[{"cdn_url":"https://rows.example/img.png"}],"total":1})", ""},
      {R"({"items":[{"download_url":"https://rows.example/1"}],"result":{"cdn_url":"https://cdn.example/e.csv"}})",
       "https://cdn.example/e.csv"},
      {R"({"result":{"items":[{"cdn_url":"https://cdn.example/e.csv"}]}})", "https://cdn.example/e.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(FindCustomSQLDownloadURL(Answer(c.data)), c.url) << c.data;
}

// Cases: the url is added as download_url next to cdn_url, file_path is set to the local path
// (replacing the server's value), keys come out sorted, <, > and & are escaped, and long numbers
// keep their digits; a null answer prints the empty-data text; an empty url adds no download_url.
TEST(CustomSQLOutputTest, SortedWithAddedKeysAndDigitsKept) {
  const struct {
    const char* data;
    const char* url;
    const char* path;
    const char* out;
  } cases[] = {
      {R"({"total":1234567890123456789,"items":[{"b":1234567,"a":"<x>"}],"cdn_url":"https://c/x"})", "https://c/x",
       "/tmp/custom_sql_x",
       R"({"cdn_url":"https://c/x","download_url":"https://c/x","file_path":"/tmp/custom_sql_x","items":[{"a":"\u003cx\u003e","b":1234567}],"total":1234567890123456789})"
       "\n"},
      {"null", "", "", "null\n数据为空\n"},
      {R"({"file_path":"server"})", "", "/local", "{\"file_path\":\"/local\"}\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    ASSERT_TRUE(WriteCustomSQLOutput(out, Answer(c.data), c.url, c.path).ok());
    EXPECT_EQ(out.str(), c.out) << c.data;
  }
}

TEST(CustomSQLNamesTest, SanitizedNames) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{" a/b\\c d:e;f\tg ", "a_b_c_d_e_f_g"}, {"._x_.", "x"}, {"..", ""}, {"custom_sql", "custom_sql"}};
  for (const auto& c : cases) EXPECT_EQ(SanitizeCustomSQLFilename(c.in), c.out) << c.in;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // "/.." sanitizes to nothing, so the default stem custom_sql is used with the time appended.
  EXPECT_EQ(BuildCustomSQLFileStem("/..", At()), "custom_sql_20260624_153000");
}

// Empty, plain and trailing-space fields stay bare; commas, quotes, CR, LF, leading whitespace
// (ideographic space too) and the exact field "\." are quoted, while "\.x" is not.
TEST(CsvWriterTest, Quoting) {
  const struct {
    const char* field;
    bool quoted;
  } cases[] = {{"", false},  {"plain", false}, {"a,b", true},     {"a\"b", true}, {"a\rb", true}, {"a\nb", true},
               {" a", true}, {"\ta", true},    {"\u3000a", true}, {"a ", false},  {"\\.", true},  {"\\.x", false}};
  for (const auto& c : cases) EXPECT_EQ(CsvFieldNeedsQuotes(c.field), c.quoted) << c.field;
}

}  // namespace
}  // namespace orvel::big_data
