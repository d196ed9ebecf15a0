/*
 * Exercises Command end to end on a fixture tree: a root with a persistent --debug flag and a
 * pre-run hook, a runnable leaf, a group whose leaf binds flags of every type, and a help-like
 * command limited to one argument. Each test calls Execute on the root with an argument list. It
 * then checks what the run callbacks recorded in fixture fields, the text written to the captured
 * output and error streams, and the returned Status. Flag targets live in the fixture, so parsing
 * writes straight into them.
 */
#include "orvel-cli/command/command.h"

#include <sstream>

#include <gtest/gtest.h>

namespace orvel::command {
namespace {

using platform::OkStatus;
using platform::Status;

// A tree shaped like the real one: a root group with a persistent flag, a
// runnable leaf, a group with a flagged leaf, and a help-like command.
class TreeTest : public ::testing::Test {
 protected:
  TreeTest() {
    // The root's persistent_pre_run records the path of the command that actually runs.
    // ParsesFlagsInEveryForm uses it to show the hook fires for a nested leaf and sees the leaf,
    // not the root.
    root_ = std::make_unique<Command>(Command::Spec{.use = "prog",
                                                    .short_help = "Prog tool",
                                                    .long_help = "Prog tool",
                                                    .persistent_pre_run = [this](Command& cmd, const Args&) {
                                                      hooked_ = cmd.CommandPath();
                                                      return OkStatus();
                                                    }});
    // A persistent flag on the root is listed under "Flags:" in the root's help, under "Global
    // Flags:" in a leaf's help, and is accepted before any subcommand name.
    root_->PersistentFlags().Bool("debug", &debug_, false, "dump answers");
    root_->AddCommand(std::make_unique<Command>(Command::Spec{
        .use = "version", .short_help = "print the version", .run = [this](Command& cmd, const Args& args) {
          ran_ = cmd.CommandPath();
          args_ = args;
          return OkStatus();
        }}));
    // The group has no run callback, so executing it alone prints its help.
    auto& group = root_->AddCommand(std::make_unique<Command>(Command::Spec{.use = "auth", .short_help = "accounts"}));
    auto& login = group.AddCommand(
        std::make_unique<Command>(Command::Spec{.use = "login",
                                                .short_help = "sign in",
                                                .aliases = {"signin"},
                                                .run = [this](Command& cmd, const Args& args) -> Status {
                                                  ran_ = cmd.CommandPath();
                                                  args_ = args;
                                                  // env_ is filled by flag parsing before run, so
                                                  // "--env fail" produces a failure from the command
                                                  // itself rather than from parsing.
                                                  if (env_ == "fail") return platform::Error("sign-in refused");
                                                  return OkStatus();
                                                }}));
    login.Flags().String("env", &env_, "", "environment");
    login.Flags().String("listen-host", &host_, "127.0.0.1", "callback host");
    login.Flags().Bool("no-browser", &no_browser_, false, "print the URL only");
    // The "t" shorthand backs both the "-t hi" and the "-tx" forms tested below.
    login.Flags().String("title", &title_, "", "title", "t");
    // A nonzero default makes help show "(default 20)". The non-empty listen-host default is shown
    // quoted.
    login.Flags().Int("limit", &limit_, 20, "row limit");
    login.Flags().StringSlice("mention-id", &mentions_, {}, "ids");
    login.Flags().Int32Slice("status", &statuses_, {}, "statuses");
    // MaximumNArgs(1) makes "help auth login" fail, because it receives two arguments. The listed
    // name is "help", as the root help text expects.
    root_->AddCommand(
        std::make_unique<Command>(Command::Spec{.use = "help [command]",
                                                .short_help = "help about a command",
                                                .args = MaximumNArgs(1),
                                                .run = [](Command&, const Args&) { return OkStatus(); }}));
    // Both streams are string streams, so tests can compare exact text.
    root_->SetOut(&out_);
    root_->SetErr(&err_);
  }

  Status Run(const Args& args) { return root_->Execute(args); }

  std::unique_ptr<Command> root_;
  std::ostringstream out_, err_;
  bool debug_ = false, no_browser_ = false;
  std::string env_, host_, title_, ran_, hooked_;
  int limit_ = 0;
  std::vector<std::string> mentions_;
  std::vector<int32_t> statuses_;
  Args args_;
};

TEST_F(TreeTest, RootWithoutCommandPrintsAlignedHelp) {
  // The root has no run callback, so running it without arguments prints its help to out and
  // succeeds.
  ASSERT_TRUE(Run({}).ok());
  // Name column: the padding is max(11, longest sibling name), so "auth" gets 7 pad blanks plus 1
  // separator. Flag column: "      --debug" is 13 runes, the widest, so it gets 3 blanks and "
  // -h, --help" (12) gets 4.
  EXPECT_EQ(out_.str(),
            "Prog tool\n"
            "\n"
            "Usage:\n"
            "  prog [command]\n"
            "\n"
            "Available Commands:\n"
            "  auth        accounts\n"
            "  help        help about a command\n"
            "  version     print the version\n"
            "\n"
            "Flags:\n"
            "      --debug   dump answers\n"
            "  -h, --help    help for prog\n"
            "\n"
            "Use \"prog [command] --help\" for more information about a command.\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(TreeTest, LeafHelpShowsLocalAndGlobalFlags) {
  // --help on a leaf prints help instead of running, so ran_ stays empty.
  ASSERT_TRUE(Run({"auth", "login", "--help"}).ok());
  EXPECT_EQ(ran_, "");
  // Flags appear in name order, with the built-in help flag among them. The longest left column, "
  // --listen-host string", is 26 runes, so every usage text starts 3 blanks after that width.
  EXPECT_EQ(out_.str(),
            "sign in\n"
            "\n"
            "Usage:\n"
            "  prog auth login [flags]\n"
            "\n"
            "Aliases:\n"
            "  login, signin\n"
            "\n"
            "Flags:\n"
            "      --env string           environment\n"
            "  -h, --help                 help for login\n"
            "      --limit int            row limit (default 20)\n"
            "      --listen-host string   callback host (default \"127.0.0.1\")\n"
            "      --mention-id strings   ids\n"
            "      --no-browser           print the URL only\n"
            "      --status int32Slice    statuses\n"
            "  -t, --title string         title\n"
            "\n"
            "Global Flags:\n"
            "      --debug   dump answers\n");
}

TEST_F(TreeTest, GroupWithoutActionPrintsItsHelp) {
  ASSERT_TRUE(Run({"auth"}).ok());
  // The group is not runnable, so its usage has only the "[command]" line and no "[flags]" line.
  EXPECT_NE(out_.str().find("Usage:\n  prog auth [command]\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("Use \"prog auth [command] --help\""), std::string::npos);
}

TEST_F(TreeTest, ParsesFlagsInEveryForm) {
  // Mixes every form: a persistent flag before any command, a leaf flag given before the leaf's
  // name, a shorthand with a separate value, "--name=value", a bare bool, a positional, and a
  // repeated list flag with comma lists. Everything after "--" is positional.
  ASSERT_TRUE(Run({"--debug", "auth", "--env", "test", "login", "-t", "hi", "--limit=5", "--no-browser", "extra",
                   "--mention-id", "a,b", "--mention-id=c", "--status", "1,2", "--", "--not-a-flag"})
                  .ok())
      << err_.str();
  EXPECT_EQ(ran_, "prog auth login");
  EXPECT_EQ(hooked_, "prog auth login");
  EXPECT_TRUE(debug_);
  EXPECT_EQ(env_, "test");
  EXPECT_EQ(title_, "hi");
  EXPECT_EQ(limit_, 5);
  EXPECT_TRUE(no_browser_);
  // The first occurrence "a,b" replaces the empty default; the later "c" appends to it.
  EXPECT_EQ(mentions_, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(statuses_, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(args_, (Args{"extra", "--not-a-flag"}));
  // FlagChanged reports only flags given on the command line; listen-host kept its default.
  EXPECT_TRUE(root_->FindChild("auth")->FindChild("login")->FlagChanged("env"));
  EXPECT_FALSE(root_->FindChild("auth")->FindChild("login")->FlagChanged("listen-host"));
}

TEST_F(TreeTest, AliasRunsTheCommand) {
  // "-tx" is a shorthand with its value attached. The alias resolves to login, and the recorded
  // path uses the real name.
  ASSERT_TRUE(Run({"auth", "signin", "-tx"}).ok());
  EXPECT_EQ(ran_, "prog auth login");
  EXPECT_EQ(title_, "x");
}

TEST_F(TreeTest, ErrorsPrintErrorLineAndUsage) {
  struct Case {
    Args args;
    std::string error_line;
    bool usage;  // the failing command's usage follows; else the "Run ..." line
  };
  // Unknown names close to a real one get a "Did you mean this?" hint, while "completion" gets
  // none. Flag, argument-count and run failures are followed by the failing command's usage.
  const Case cases[] = {
      {{"versoin"}, "Error: unknown command \"versoin\" for \"prog\"\n\nDid you mean this?\n\tversion\n\n", false},
      {{"completion"}, "Error: unknown command \"completion\" for \"prog\"\n", false},
      {{"auth", "lgoin"},
       "Error: unknown command \"lgoin\" for \"prog auth\"\n\nDid you mean this?\n\tlogin\n\n",
       false},
      {{"--bogus"}, "Error: unknown flag: --bogus\n", true},
      {{"auth", "login", "-x"}, "Error: unknown shorthand flag: 'x' in -x\n", true},
      {{"auth", "login", "--env"}, "Error: flag needs an argument: --env\n", true},
      {{"auth", "login", "--limit", "abc"},
       "Error: invalid argument \"abc\" for \"--limit\" flag: invalid syntax\n",
       true},
      {{"auth", "login", "--no-browser=maybe"},
       "Error: invalid argument \"maybe\" for \"--no-browser\" flag: invalid syntax\n",
       true},
      {{"help", "auth", "login"}, "Error: accepts at most 1 arg(s), received 2\n", true},
      {{"auth", "login", "--env", "fail"}, "Error: sign-in refused\n", true},
  };
  for (const Case& c : cases) {
    // Both streams are reset per case, so each check sees only this run's text.
    out_.str("");
    err_.str("");
    EXPECT_FALSE(Run(c.args).ok());
    const std::string err = err_.str();
    EXPECT_EQ(err.substr(0, c.error_line.size()), c.error_line) << err;
    if (c.usage) {
      EXPECT_NE(err.find("\nUsage:\n"), std::string::npos) << err;
      // Usage output ends in a blank line.
      EXPECT_EQ(err.substr(err.size() - 2), "\n\n") << err;
    } else {
      // Unknown-command errors end with a hint naming the command the lookup failed under; here
      // only the two-argument cases fail under "prog auth".
      EXPECT_EQ(err.substr(c.error_line.size()),
                "Run '" + std::string(c.args.size() > 1 ? "prog auth" : "prog") + " --help' for usage.\n");
    }
    // Failures write nothing to the output stream.
    EXPECT_EQ(out_.str(), "");
  }
}

// Output that cannot be written fails even a command that never looked at
// its writes; a reader that has gone (a closed pipe) silences every failure,
// while an output that still has its reader reports them as always.
TEST_F(TreeTest, UnwritableOutputFailsAndAClosedOneEndsQuietly) {
  bool closed = false;
  // The callback reads `closed` on each run, so the test can toggle it between runs.
  root_->SetOutputClosed([&] { return closed; });
  for (const Args& args : {Args{"version"}, Args{"--help"}}) {
    // badbit makes every write to out_ fail; the usage then follows the error line directly, with
    // no blank line between them.
    out_.setstate(std::ios::badbit);
    err_.str("");
    Status st = Run(args);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "write output: stream failed");
    EXPECT_EQ(err_.str().rfind("Error: write output: stream failed\nUsage:\n", 0), 0u) << err_.str();

    // With the reader reported gone, the same failures, and a run failure as well, print nothing
    // to err_.
    closed = true;
    err_.str("");
    EXPECT_FALSE(Run(args).ok());
    EXPECT_FALSE(Run({"auth", "login", "--env", "fail"}).ok());
    EXPECT_EQ(err_.str(), "");
    closed = false;
    // Clearing badbit gives the next iteration and the final checks a writable stream.
    out_.clear();
  }
  err_.str("");
  // Once the stream is writable and not closed, version succeeds and run errors are printed as
  // usual.
  EXPECT_TRUE(Run({"version"}).ok());
  EXPECT_FALSE(Run({"auth", "login", "--env", "fail"}).ok());
  EXPECT_EQ(err_.str().rfind("Error: sign-in refused\n", 0), 0u) << err_.str();
}

// A program's own view of a failure decides the text and the usage; the
// error returned is the command's own either way.
TEST_F(TreeTest, FailureViewTellsTheFailure) {
  // The view wraps the text in angle brackets and drops the usage only for the sign-in refusal.
  root_->SetFailureView([](const platform::Error& e) {
    return FailureReport{.text = "<" + e.text() + ">", .usage = e.text() != "sign-in refused"};
  });
  Status st = Run({"auth", "login", "--env", "fail"});
  ASSERT_FALSE(st.ok());
  // The returned error keeps the command's own text; only the printed line uses the view's text.
  EXPECT_EQ(st.error().text(), "sign-in refused");
  EXPECT_EQ(err_.str(), "Error: <sign-in refused>\n");

  err_.str("");
  EXPECT_FALSE(Run({"auth", "login", "--bogus"}).ok());
  // Parse errors also pass through the view, which keeps their usage here.
  EXPECT_EQ(err_.str().rfind("Error: <unknown flag: --bogus>\nUsage:\n  prog auth login [flags]\n", 0), 0u)
      << err_.str();
}

TEST_F(TreeTest, ArgumentChecks) {
  // A standalone command with no parent: the NoArgs error names the first argument and the
  // command's own path.
  Command cmd(Command::Spec{.use = "x"});
  EXPECT_TRUE(NoArgs(cmd, {}).ok());
  EXPECT_EQ(NoArgs(cmd, {"a"}).error().text(), "unknown command \"a\" for \"x\"");
  EXPECT_TRUE(MaximumNArgs(1)(cmd, {"a"}).ok());
}

}  // namespace
}  // namespace orvel::command
