// End-to-end tests of what orvel-cli lets out: the built program against a
// hostile fake platform on 127.0.0.1 that echoes every token it may know
// (the stored ones of every environment, those it issues) in every form a
// platform writes them, and fills names and messages with terminal escapes.
// No token and no raw control character may reach standard output or
// standard error, whatever the command, the answer or --debug.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/testing/fake_device_sign_in.h"
#include "orvel-cli/testing/token_expiry.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"
#include "platform/text/base64.h"

namespace {

using orvel::testing::ExpiryIn;
using platform::testing::BuiltProgram;
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::ProgramOptions;
using platform::testing::ProgramResult;
using platform::testing::RecordedRequest;
using platform::testing::RunProgram;
using platform::testing::TempDir;

struct Tokens {
  std::string access, refresh, id;
};
// This environment's session, another environment's, and the one the
// platform issues when asked to renew or sign in.
const Tokens kStored{"AT_secret/tok+access-01", "RT_secret/tok+refresh-01", "ID_secret.tok.id-01"};
const Tokens kOther{"AT_other/tok+access-02", "RT_other/tok+refresh-02", "ID_other.tok.id-02"};
const Tokens kIssued{"AT_fresh/tok+access-03", "RT_fresh/tok+refresh-03", "ID_fresh.tok.id-03"};
// The code a device sign-in's poll hands out, to be exchanged for tokens.
const std::string kDeviceCode = "DC_device/code+approved-04";

// Terminal escapes a hostile name or message carries: a title change, a
// bell, and a carriage return that would overwrite the line shown.
constexpr char kEscapes[] = "\x1b]0;pwned\x07\x1b[2J\rOVERWRITE";

std::string Replace(const std::string& text, char from, const std::string& to) {
  std::string out;
  for (char c : text) out += c == from ? to : std::string(1, c);
  return out;
}

std::string PercentEncoded(const std::string& token) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : token) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

std::string UnicodeEscaped(const std::string& token) {
  std::string out;
  char buf[8];
  for (unsigned char c : token) {
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    out += buf;
  }
  return out;
}

// The forms a platform writes a token in: as it is, JSON-escaped once and
// twice, every character as \uXXXX, percent-encoded, percent-encoded over a
// JSON escape ("%5C%2F") and twice ("%252F"), as HTML character references,
// and in base64.
std::vector<std::string> Forms(const std::string& token) {
  return {token,
          Replace(token, '/', "\\/"),
          Replace(token, '/', "\\\\\\/"),
          UnicodeEscaped(token),
          PercentEncoded(token),
          PercentEncoded(Replace(token, '/', "\\/")),
          Replace(PercentEncoded(token), '%', "%25"),
          Replace(Replace(token, '/', "&#x2F;"), '+', "&plus;"),
          platform::text::Base64Encode(token)};
}

// `text` with a line break every `width` characters (a wrapped line).
std::string Wrapped(std::string_view text, size_t width, std::string_view brk) {
  std::string out;
  for (size_t i = 0; i < text.size(); i += width) {
    if (i > 0) out += brk;
    out += text.substr(i, width);
  }
  return out;
}

// The same token split across lines, as a platform that wraps its text
// writes it: by LF, by CRLF, by a lone CR, twice, by a break and indentation,
// and its base64 wrapped in short lines.
std::vector<std::string> SplitForms(const std::string& token) {
  const size_t third = token.size() / 3;
  return {token.substr(0, 2 * third) + "\n" + token.substr(2 * third),
          token.substr(0, third) + "\r\n" + token.substr(third),
          token.substr(0, third) + "\r" + token.substr(third),
          Wrapped(token, third + 1, "\n"),
          Wrapped(token, third + 2, "\n    "),
          Wrapped(platform::text::Base64Encode(token), 8, "\n")};
}

std::vector<std::string> AllForms(const std::vector<Tokens>& sessions) {
  std::vector<std::string> out;
  for (const Tokens& t : sessions) {
    for (const std::string* token : {&t.access, &t.refresh, &t.id}) {
      for (std::string& form : Forms(*token)) out.push_back(std::move(form));
    }
  }
  return out;
}

// A text holding every form of every token of `sessions` and the escapes.
std::string Bait(const std::vector<Tokens>& sessions) {
  std::string bait = kEscapes;
  for (const std::string& form : AllForms(sessions)) bait += " | " + form;
  for (const Tokens& t : sessions) {
    for (const std::string* token : {&t.access, &t.refresh, &t.id}) {
      for (const std::string& form : SplitForms(*token)) bait += " | " + form;
    }
  }
  return bait;
}

std::string Quoted(const std::string& text) { return nlohmann::json(text).dump(); }

nlohmann::json Entry(const Tokens& t, std::chrono::seconds left) {
  return {{"access_token", t.access},
          {"refresh_token", t.refresh},
          {"id_token", t.id},
          {"access_token_expiry", ExpiryIn(left)}};
}

// `text` with every line break removed, whether raw, shown as "\n" or
// JSON-escaped (at any depth), and every blank and tab: a token split across
// lines reads whole again, also where its break was shown as a blank.
std::string WithoutBreaks(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r' || text[i] == ' ' || text[i] == '\t') continue;
    if (text[i] == '\\') {
      size_t j = i;
      while (j < text.size() && text[j] == '\\') ++j;
      if (j < text.size() && (text[j] == 'n' || text[j] == 'r' || text[j] == 't')) {
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Every token form and every control character (but line feed and tab)
// found in `text`. A form is also looked for as a JSON writer that escapes
// HTML shows it (each "&" written "\u0026"), as the --debug dump and the
// re-encoded answers do.
std::vector<std::string> Leaks(const std::string& text, const std::vector<Tokens>& sessions) {
  std::vector<std::string> found;
  const std::string joined = WithoutBreaks(text);
  for (const std::string& form : AllForms(sessions)) {
    for (const std::string& shown : {form, Replace(form, '&', "\\u0026")}) {
      if (joined.find(shown) != std::string::npos) {
        found.push_back(shown);
        break;
      }
    }
  }
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      found.push_back("control character " + std::to_string(c));
      break;
    }
  }
  return found;
}

class OutputSafetyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.WriteFile(".orvel-cli/config.json",
                    R"({"current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"},"clouds":{"aws":{"envs":{)"
                    R"("e2e":{"url":")" +
                        platform_.base_url() +
                        R"(","current_merchant":"4","merchants":{"4":{"id":"4","name":"Shop","current_project":"34",)"
                        R"("projects":{"34":{"id":"34","name":"Game"}}}}},)"
                        R"("prod":{"url":")" +
                        platform_.base_url() + R"("}}}}})");
    StoreSessions(std::chrono::hours(2));
  }

  // This environment's session with `left` of validity, and another's.
  void StoreSessions(std::chrono::seconds left) {
    home_.WriteFile(".orvel-cli/auth.json",
                    nlohmann::json{{"aws:e2e", Entry(kStored, left)}, {"aws:prod", Entry(kOther, left)}}.dump());
  }

  ProgramResult Run(const std::vector<std::string>& args) {
    ProgramOptions opts;
    opts.home = home_.path();
    opts.cwd = cwd_.path();
    return RunProgram(BuiltProgram("orvel-cli"), args, opts);
  }

  // The platform's answer to every request no other route takes. The server
  // outlives the test body: `answer` must own what it answers with.
  void AnswerEverything(std::function<FakeResponse()> answer) {
    platform_.Handle("*", "*", [answer = std::move(answer)](const RecordedRequest&) { return answer(); });
  }

  TempDir home_, cwd_, downloads_;
  orvel::testing::FakeDeviceSignIn device_{kDeviceCode};  // before platform_, whose handlers use it
  FakeHttpServer platform_;
};

// The kinds of hostile answer the platform gives below, one test each: 32
// runs of the program apiece, which ctest runs side by side as shards of
// this binary (tests/CMakeLists.txt), so that none nears its time limit on
// a loaded machine.
constexpr const char* kHostileAnswers[] = {"envelope error",
                                           "HTTP error",
                                           "refused token, then refused renewal",
                                           "inner result errors",
                                           "query error only",
                                           "success, dead download link",
                                           "success, refused download",
                                           "merchant and project lists"};

class EveryCommandE2E : public OutputSafetyE2E, public ::testing::WithParamInterface<const char*> {};

// Every command that talks to the platform, against one kind of hostile
// answer, with and without --debug: no token of any stored session and no
// control character comes out.
TEST_P(EveryCommandE2E, NoCommandShowsATokenOrAnEscapeWhateverThePlatformAnswers) {
  const std::vector<Tokens> known = {kStored, kOther};
  const std::string bait = Bait(known);
  const std::string q = Quoted(bait);
  // A download link that carries a token percent-encoded: one on a port
  // nobody listens on (the error names the link), one the fake refuses.
  const std::string dead_link = "http://127.0.0.1:1/x.csv?t=" + PercentEncoded(kStored.access);
  const std::string refused_link = platform_.Url("/cdn/x.csv?t=" + PercentEncoded(kStored.refresh));
  // The forms without a line break, in a string of their own: a break in the
  // same string gets the whole string decoded before it is masked.
  std::string unbroken;
  for (const std::string& form : AllForms(known)) unbroken += " | " + form;
  const std::string names =
      R"([{"id":"4","name":)" + q + R"(,"merchant_id":)" + q + R"(,"note":)" + Quoted(unbroken) + "}]";
  auto inner = [&](int common, int biz, const std::string& link) {
    return R"({"code":0,"data":{"common_resp":{"code":)" + std::to_string(common) + R"(,"msg":)" + q +
           R"(},"biz_resp":{"code":)" + std::to_string(biz) + R"(,"msg":)" + q + R"(},"cdn_url":")" + link +
           R"(","cdn_url_list":[{"chart_id":1,"chart_name":)" + q + R"(,"cdn_url":")" + link + R"("}],)" +
           R"("items":[{"id":)" + q + R"(,"name":)" + q + R"(,"code":"c","params":[]}],"total":1,"list":)" + names +
           "}}";
  };
  const struct {
    const char* name;
    FakeResponse answer;
  } answers[] = {
      {"envelope error", FakeResponse::Json(R"({"code":500,"msg":)" + q + R"(,"data":)" + q + "}")},
      {"HTTP error", FakeResponse::Text(bait, 502)},
      {"refused token, then refused renewal", FakeResponse::Text(bait, 401)},
      {"inner result errors", FakeResponse::Json(inner(7, 8, dead_link))},
      {"query error only", FakeResponse::Json(inner(0, 9, dead_link))},
      {"success, dead download link", FakeResponse::Json(inner(0, 0, dead_link))},
      {"success, refused download", FakeResponse::Json(inner(0, 0, refused_link))},
      {"merchant and project lists", FakeResponse::Json(R"({"code":0,"data":)" + names + "}")},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"auth", "list_merchant"},
      {"auth", "list_platform"},
      {"auth", "list_project"},
      {"auth", "refresh"},
      {"auth", "logout"},
      {"big_data", "chart_data", "--id", "1", "--output-dir", downloads_.path()},
      {"big_data", "dashboard_data", "--id", "1", "--output-dir", downloads_.path()},
      {"big_data", "metadata", "--output-dir", downloads_.path()},
      {"big_data", "report_stat", "--from", "2026-06-01", "--to", "2026-06-02", "--output-dir", downloads_.path()},
      {"big_data", "custom_sql", "--sql_content", "select 1", "--output-dir", downloads_.path()},
      {"big_data", "update", "--md"},
      {"big_data", "user_list", "--field_value", "v"},
      {"big_data", "user_prop_list", "--st_user_id", "u"},
      {"game_operation", "api_list", "--md"},
      {"game_operation", "call_func", "--code", "c"},
      {"support", "--webhook", platform_.Url("/hook"), "--content", "help"},
  };
  // Renewals (after a refused token) and revocations are refused too, and
  // echo what was sent.
  platform_.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Text(bait, 500));
  platform_.Respond("GET", "/cdn/x.csv", FakeResponse::Text(bait, 404));
  // Every answer of the table has its test, and this test has its answer.
  ASSERT_EQ(std::size(answers), std::size(kHostileAnswers));
  const auto* answer = std::find_if(std::begin(answers), std::end(answers),
                                    [](const auto& a) { return std::string_view(a.name) == GetParam(); });
  ASSERT_NE(answer, std::end(answers)) << GetParam();
  AnswerEverything([reply = answer->answer] { return reply; });
  for (const auto& command : commands) {
    for (const bool debug : {false, true}) {
      StoreSessions(std::chrono::hours(2));
      std::vector<std::string> args = command;
      if (debug) args.push_back("--debug");
      ProgramResult r = Run(args);
      ASSERT_GE(r.exit_code, 0) << answer->name << ": " << args[1];
      EXPECT_EQ(Leaks(r.stdout_text + r.stderr_text, known), std::vector<std::string>{})
          << answer->name << ": " << args[0] << " " << args[1] << (debug ? " --debug" : "") << "\n"
          << (r.stdout_text + r.stderr_text).substr(0, 3000);
    }
  }
}

// Each answer's test is named for it ("HTTP error" becomes HTTP_error).
INSTANTIATE_TEST_SUITE_P(EachAnswer, EveryCommandE2E, ::testing::ValuesIn(kHostileAnswers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) {
                               name += *c;
                             } else if (!name.empty() && name.back() != '_') {
                               name += '_';
                             }
                           }
                           return name;
                         });

// A renewal hands out new tokens and the platform then echoes them: they are
// masked from the moment they are received.
TEST_F(OutputSafetyE2E, TokensReceivedDuringTheCommandAreMaskedToo) {
  StoreSessions(std::chrono::minutes(10));  // due for renewal
  const std::vector<Tokens> known = {kStored, kOther, kIssued};
  const std::string q = Quoted(Bait(known));
  platform_.Respond("POST", "/api/orvel_cli/auth/refresh",
                    FakeResponse::Json(R"({"code":0,"msg":)" + q + R"(,"data":{"access_token":")" + kIssued.access +
                                       R"(","refresh_token":")" + kIssued.refresh + R"(","id_token":")" + kIssued.id +
                                       R"(","expires_in":7200,"note":)" + q + "}}"));
  AnswerEverything([q] { return FakeResponse::Json(R"({"code":500,"msg":)" + q + "}"); });
  for (const bool debug : {false, true}) {
    StoreSessions(std::chrono::minutes(10));
    std::vector<std::string> args = {"big_data", "user_prop_list", "--st_user_id", "u"};
    if (debug) args.push_back("--debug");
    ProgramResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.stderr_text.find("Error: [NET_API_ERROR] api error code=500 msg=\\x1b]0;pwned\\x07"), std::string::npos)
        << r.stderr_text;
    EXPECT_EQ(Leaks(r.stdout_text + r.stderr_text, known), std::vector<std::string>{})
        << r.stdout_text << r.stderr_text;
  }
}

// Signing in revokes every session stored before; a platform that refuses
// and echoes (the old tokens, the id token, the tokens just issued) shows
// none of them in the diagnostic lines. Signing out likewise.
TEST_F(OutputSafetyE2E, SessionRevocationsShowNoToken) {
  const std::vector<Tokens> known = {kStored, kOther, kIssued};
  const std::string bait = Bait(known);
  device_.Serve(platform_);
  platform_.Respond("POST", "/api/orvel_cli/auth/token",
                    FakeResponse::Json(R"({"code":0,"data":{"access_token":")" + kIssued.access +
                                       R"(","refresh_token":")" + kIssued.refresh + R"(","id_token":")" + kIssued.id +
                                       R"(","expires_in":7200,"merchant_id":"4","project_id":"34"}})"));
  platform_.Respond("POST", "/api/orvel_cli/auth/logout", FakeResponse::Text(bait, 500));
  AnswerEverything([bait] { return FakeResponse::Text(bait, 503); });

  ProgramResult login = Run({"auth", "login", "--no-browser"});
  ASSERT_EQ(login.exit_code, 0) << login.stdout_text << login.stderr_text;
  EXPECT_NE(login.stderr_text.find("[auth] revoke previous session after login failed for aws:e2e: "),
            std::string::npos)
      << login.stderr_text;
  EXPECT_NE(login.stderr_text.find("[auth] revoke previous session after login failed for aws:prod: "),
            std::string::npos)
      << login.stderr_text;
  EXPECT_EQ(Leaks(login.stdout_text + login.stderr_text, known), std::vector<std::string>{})
      << login.stdout_text << login.stderr_text;

  // auth.json now holds the new session only: its three tokens, the id
  // token included, are what signing out must not show.
  ProgramResult logout = Run({"auth", "logout"});
  EXPECT_EQ(logout.stdout_text, "本地凭证已删除\n");
  EXPECT_NE(logout.stderr_text.find("[auth] revoke session on logout failed: "), std::string::npos)
      << logout.stderr_text;
  EXPECT_EQ(Leaks(logout.stdout_text + logout.stderr_text, {kIssued}), std::vector<std::string>{})
      << logout.stderr_text;
}

// The poll of a device sign-in hands out the code that buys the tokens: the
// --debug dump of that answer, and everything after it, shows the code masked.
TEST_F(OutputSafetyE2E, DebugSignInShowsNoCodeOfTheDevice) {
  device_.Serve(platform_);
  platform_.Respond(
      "POST", "/api/orvel_cli/auth/token",
      FakeResponse::Json(R"({"code":0,"data":{"access_token":")" + kIssued.access + R"(","refresh_token":")" +
                         kIssued.refresh + R"(","expires_in":7200,"echo":")" + kDeviceCode + R"("}})"));
  AnswerEverything([] { return FakeResponse::Json(R"({"code":0,"data":null})"); });
  ProgramResult login = Run({"auth", "login", "--no-browser", "--debug"});
  ASSERT_EQ(login.exit_code, 0) << login.stdout_text << login.stderr_text;
  const std::string shown = login.stdout_text + login.stderr_text;
  EXPECT_NE(shown.find("[debug] GET /api/orvel_cli/auth/device/poll response\n{\n  \"code\": 0,\n  \"data\": {\n"
                       "    \"code\": \"***\",\n"),
            std::string::npos)
      << shown;
  for (const std::string& form : Forms(kDeviceCode)) {
    EXPECT_EQ(WithoutBreaks(shown).find(form), std::string::npos) << form << "\n" << shown;
  }
}

// A sign-in whose every answer echoes the tokens, split across lines and
// escaped every way: the code line, the errors and the --debug dumps show none.
TEST_F(OutputSafetyE2E, SignInShowsNoTokenThePlatformEchoes) {
  const std::vector<Tokens> known = {kStored, kOther};
  const std::string q = Quoted(Bait(known));
  device_.Serve(platform_);
  platform_.Respond("POST", "/api/orvel_cli/auth/device/start",
                    FakeResponse::Json(R"({"code":0,"msg":)" + q + R"(,"data":{"login_id":"L1","user_code":)" + q +
                                       R"(,"interval":1}})"));
  platform_.Respond("GET", "/api/orvel_cli/auth/device/poll",
                    FakeResponse::Json(R"({"code":0,"data":{"status":"denied","error":)" + q + "}}"));
  AnswerEverything([q] { return FakeResponse::Json(R"({"code":500,"msg":)" + q + "}"); });
  for (const bool debug : {false, true}) {
    StoreSessions(std::chrono::hours(2));
    std::vector<std::string> args = {"auth", "login", "--no-browser"};
    if (debug) args.push_back("--debug");
    ProgramResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << r.stdout_text << r.stderr_text;
    EXPECT_NE(r.stdout_text.find("临时登录码: "), std::string::npos) << r.stdout_text;
    EXPECT_EQ(Leaks(r.stdout_text + r.stderr_text, known), std::vector<std::string>{})
        << (debug ? "--debug\n" : "") << r.stdout_text << r.stderr_text;
  }
}

// Names the platform sends are stored in config.json and shown by every later
// command's banner; they, the messages and the sign-in's user code show their
// escapes instead of obeying them.
TEST_F(OutputSafetyE2E, PlatformTextShowsItsControlCharactersVisibly) {
  const std::string evil = std::string("Shop") + kEscapes;
  const std::string shown = "Shop\\x1b]0;pwned\\x07\\x1b[2J\\rOVERWRITE";
  platform_.Respond("GET", "/api/orvel_cli/list_merchant",
                    FakeResponse::Json(R"({"code":0,"data":[{"id":"4","name":)" + Quoted(evil) + "}]}"));
  platform_.Respond("GET", "/api/orvel_cli/list_project",
                    FakeResponse::Json(R"({"code":0,"data":[{"id":"34","name":)" + Quoted(evil) + "}]}"));
  ProgramResult list = Run({"auth", "list_merchant"});
  ASSERT_EQ(list.exit_code, 0) << list.stderr_text;
  EXPECT_EQ(list.stdout_text, shown + " (4) [current]\n");

  platform_.Respond("POST", "/api/orvel_cli/user_insight/user_prop/list",
                    FakeResponse::Json(R"({"code":1,"msg":)" + Quoted(evil) + "}"));
  ProgramResult failed = Run({"big_data", "user_prop_list", "--st_user_id", "u"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.stdout_text.rfind("Cloud:    aws\nEnv:      e2e (127.0.0.1:" + std::to_string(platform_.port()) +
                                         ")\nMerchant: " + shown + " (4)\nProject:  " + shown + " (34)\n\n",
                                     0),
            0u)
      << failed.stdout_text;
  EXPECT_EQ(failed.stderr_text.rfind("Error: [NET_API_ERROR] api error code=1 msg=" + shown + "\n", 0), 0u)
      << failed.stderr_text;

  platform_.Respond("POST", "/api/orvel_cli/metadata/schema",
                    FakeResponse::Json(R"({"code":0,"data":{"common_resp":{"code":0,"msg":)" + Quoted(evil) + "}}}"));
  ProgramResult meta = Run({"big_data", "metadata", "--cdn_only"});
  EXPECT_NE(meta.stdout_text.find("\ncommon_resp.msg: " + shown + "\n"), std::string::npos) << meta.stdout_text;

  // The sign-in stops after the code is shown (this start answer bypasses
  // the fake device's record of the state, so the poll's state is refused);
  // the line with the code is what matters here.
  device_.Serve(platform_);
  platform_.Respond("POST", "/api/orvel_cli/auth/device/start",
                    FakeResponse::Json(R"({"code":0,"data":{"login_id":"L1","user_code":)" + Quoted(evil) + "}}"));
  platform_.Respond("POST", "/api/orvel_cli/auth/token",
                    FakeResponse::Json(R"({"code":0,"data":{"access_token":"A1","expires_in":7200}})"));
  ProgramResult login = Run({"auth", "login", "--no-browser"});
  EXPECT_NE(login.stdout_text.find("临时登录码: " + shown + "\n"), std::string::npos) << login.stdout_text;
  EXPECT_EQ(Leaks(list.stdout_text + failed.stdout_text + failed.stderr_text + meta.stdout_text + login.stdout_text +
                      login.stderr_text,
                  {}),
            std::vector<std::string>{});
}

// A token answer that would break every later command is refused at sign-in,
// and auth.json keeps the session it had.
TEST_F(OutputSafetyE2E, SignInRefusesTokensNoRequestCouldCarry) {
  device_.Serve(platform_);
  const std::string stored = platform::testing::ReadFile(home_.Join(".orvel-cli/auth.json"));
  const struct {
    const char* data;
    const char* error;
  } cases[] = {
      {R"("access_token":"A1\nX-Evil: 1","expires_in":7200)",
       "Error: [AUTH_LOGIN_FAILED] token response has an access token with control characters, which cannot be sent\n"},
      {R"("access_token":"A1\r","expires_in":7200)",
       "Error: [AUTH_LOGIN_FAILED] token response has an access token with control characters, which cannot be sent\n"},
      {R"("access_token":"A1\u0000","expires_in":7200)",
       "Error: [AUTH_LOGIN_FAILED] token response has an access token with control characters, which cannot be sent\n"},
      {R"("access_token":"A1","expires_in":-100)",
       "Error: [AUTH_LOGIN_FAILED] token response has a negative expires_in: -100\n"},
  };
  for (const auto& c : cases) {
    platform_.Respond("POST", "/api/orvel_cli/auth/token",
                      FakeResponse::Json(std::string(R"({"code":0,"data":{)") + c.data + "}}"));
    ProgramResult login = Run({"auth", "login", "--no-browser"});
    EXPECT_EQ(login.exit_code, 1) << c.data;
    EXPECT_EQ(login.stderr_text.rfind(c.error, 0), 0u) << login.stderr_text;
    EXPECT_EQ(platform::testing::ReadFile(home_.Join(".orvel-cli/auth.json")), stored) << c.data;
  }
}

}  // namespace
