#include "orvel-cli/commands/failure_report.h"

#include <gtest/gtest.h>

#include "orvel-cli/errcode/errcode.h"

namespace orvel::commands {
namespace {

TEST(FailureReportTest, CodeFirstAndUsageFollowTheError) {
  orvel::auth::OutputSecrets secrets;
  struct Case {
    const char* name;
    platform::Error error;
    std::string text;
    bool usage;
  };
  const Case cases[] = {
      {"context before a code",
       platform::Wrap("list claude", errcode::Make(errcode::kIoWriteFailed, "skill 目录是符号链接，拒绝读写: /p")),
       "[IO_WRITE_FAILED] list claude: skill 目录是符号链接，拒绝读写: /p", true},
      {"code first already", errcode::Make(errcode::kNetApiError, "api error code=5 msg=busy"),
       "[NET_API_ERROR] api error code=5 msg=busy", true},
      {"usage error", platform::Error("accepts at most 1 arg(s), received 2"), "accepts at most 1 arg(s), received 2",
       true},
  };
  for (const Case& c : cases) {
    command::FailureReport r = ReportFailure(c.error, /*interrupted=*/false, secrets);
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.usage, c.usage) << c.name;
  }
}

// What a stop leaves behind (a cancelled request, a body cut off) is told as
// the interrupt; the sign-in's own interrupt keeps its words. Neither shows
// the usage page.
TEST(FailureReportTest, AStoppedCommandIsToldAsInterrupted) {
  orvel::auth::OutputSecrets secrets;
  const std::string interrupted = CommandInterrupted().text();
  EXPECT_EQ(interrupted, "[CMD_INTERRUPTED] 命令已中断：执行中收到中断信号 (Ctrl-C 或 SIGTERM)，未执行完毕");
  const platform::Error login =
      errcode::Make(errcode::kAuthLoginInterrupted, "登录已中断：等待授权时收到中断信号 (Ctrl-C 或 SIGTERM)");
  struct Case {
    const char* name;
    platform::Error error;
    std::string text;
  };
  const Case cases[] = {
      {"cancelled request",
       platform::Wrap("st_role_id", errcode::Make(errcode::kNetTimeout, "request failed",
                                                  platform::Error("context canceled", platform::kCanceled))),
       interrupted},
      {"cut body", platform::Wrap("read response", platform::Error("context canceled", platform::kCanceled)),
       interrupted},
      {"sign-in", login, login.text()},
  };
  for (const Case& c : cases) {
    command::FailureReport r = ReportFailure(c.error, /*interrupted=*/true, secrets);
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_FALSE(r.usage) << c.name;
  }
  // Without a stop signal a cancellation is what it says.
  EXPECT_EQ(ReportFailure(cases[0].error, false, secrets).text,
            "[NET_TIMEOUT] st_role_id: request failed: context canceled");
}

// A token in the text is masked before the code is moved, so moving it
// cannot cut the token apart where the stream's mask would miss it.
TEST(FailureReportTest, MasksBeforeItMoves) {
  orvel::auth::OutputSecrets secrets;
  const std::string token = "tok: [NET_API_ERROR] en-123456";
  secrets.Add(token);
  platform::Error e = platform::Wrap("x " + token.substr(0, 3),
                                     platform::Error("[NET_API_ERROR] en-123456 api error", errcode::kNetApiError));
  ASSERT_EQ(e.text(), "x tok: [NET_API_ERROR] en-123456 api error");
  EXPECT_EQ(ReportFailure(e, false, secrets).text, "x *** api error");
}

}  // namespace
}  // namespace orvel::commands
