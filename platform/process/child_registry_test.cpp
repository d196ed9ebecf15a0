#include "platform/process/child_registry.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child.h"
#include "platform/process/run.h"
#include "platform/testing/process_state.h"
#include "platform/testing/program.h"

namespace platform::process {
namespace {

using namespace std::chrono_literals;
using testing::Ended;
using testing::kGuard;

// The text of `path` once it exists and is not empty; "" after kGuard.
std::string AwaitText(const std::string& path) {
  const auto give_up = std::chrono::steady_clock::now() + kGuard;
  std::string text;
  while ((text = platform::testing::ReadFile(path)).empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  return text;
}

// Kills what a test started, whatever happens to the test.
struct KillGroupsOnExit {
  std::vector<pid_t> groups;
  ~KillGroupsOnExit() {
    for (pid_t group : groups) ::kill(-group, SIGKILL);
  }
};

// EndAll ends a run still going with its whole group: SIGTERM, and SIGKILL
// for a group that ignores it. Run returns once its child is gone.
TEST(ChildRegistryTest, EndAllEndsARunningCommandWithItsGroup) {
  struct Case {
    std::string name;
    std::string prelude;  // before the group is started
    std::chrono::milliseconds grace;
    int signal;  // that ends the shell
  };
  // A shell that ends on SIGTERM makes EndAll return once the group is gone,
  // however long the grace; one that ignores it always gets SIGKILL.
  const std::vector<Case> cases = {
      {"ends on SIGTERM", "", std::chrono::duration_cast<std::chrono::milliseconds>(kGuard), SIGTERM},
      {"ignores SIGTERM", "trap '' TERM; ", 100ms, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::TempDir dir;
    const std::string pids = dir.Join("pids");
    ChildRegistry registry;
    RunOptions options;
    options.program = "/bin/sh";
    options.args = {"-c",
                    c.prelude + "sleep 1000 & echo $$ $! > " + pids + ".tmp && mv " + pids + ".tmp " + pids + "; wait"};
    options.registry = &registry;
    Result<RunResult> run = Error("not run");
    std::thread running([&] { run = process::Run(cancel::Background(), options); });
    std::istringstream text(AwaitText(pids));
    pid_t shell = 0;
    pid_t sleeper = 0;
    text >> shell >> sleeper;
    KillGroupsOnExit cleanup{{shell}};
    ASSERT_GT(sleeper, 0) << "the command never said it had started";

    registry.EndAll(c.grace);
    running.join();
    ASSERT_TRUE(run.ok()) << run.error().text();
    EXPECT_EQ(run->status.signal, c.signal);
    EXPECT_TRUE(Ended(sleeper, /*allow_zombie=*/true)) << "the command's group outlived EndAll";

    auto refused = process::Run(cancel::Background(), options);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "start: the program is exiting");
    EXPECT_TRUE(refused.error().Is(kProgramExiting));
  }
}

// A child whose own thread reaps it, as a background session's would.
class ReapedChild final : public ChildRegistry::Member {
 public:
  explicit ReapedChild(std::shared_ptr<Child> child) : child_(std::move(child)) {}
  void Signal(int sig) override { (void)child_->SignalLiveGroup(sig); }
  bool Alive() const override {
    auto status = child_->TryWait();
    return status.ok() && !status->has_value();
  }

 private:
  std::shared_ptr<Child> child_;
};

// An exit that begins while a start is under way waits for it, and ends the
// child that start added: none started during the exit outlives it.
TEST(ChildRegistryTest, EndAllWaitsForTheStartUnderWay) {
  ChildRegistry registry;
  std::optional<ChildRegistry::Start> start = registry.BeginStart();
  ASSERT_TRUE(start.has_value());
  std::thread exiting([&] { registry.EndAll(kGuard); });
  while (!registry.Closed()) std::this_thread::yield();
  EXPECT_FALSE(registry.BeginStart().has_value());

  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "exec sleep 1000"};
  auto spawned = Child::Spawn(options);
  ASSERT_TRUE(spawned.ok()) << spawned.error().text();
  auto child = std::make_shared<Child>(std::move(*spawned));
  KillGroupsOnExit cleanup{{child->pid()}};
  ChildRegistry::Registration registration = start->Add(std::make_shared<ReapedChild>(child));
  start.reset();

  exiting.join();
  auto status = child->Wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGTERM);
  // A second EndAll has nothing left to do.
  registry.EndAll(kGuard);
}

}  // namespace
}  // namespace platform::process
