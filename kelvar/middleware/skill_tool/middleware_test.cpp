/*
 * Tests the skill-tool middleware end to end and through its single hooks. One test runs a whole
 * agent whose fake model first calls read_skill and then answers, and checks both the system text
 * of the first model call and the tool result seen by the second. The others call OnRunStart,
 * ConfigureTools and BeforeModel directly on fixture contexts. They show that the catalogue is
 * stored once per run unless a refresh is asked for, and they pin the hooks' error texts and the
 * cases where a hook does nothing.
 */
#include "kelvar/middleware/skill_tool/middleware.h"

#include <gtest/gtest.h>

#include "kelvar/agent.h"
#include "kelvar/runtime/run_options.h"
#include "kelvar/testing/run_fixture.h"
#include "kelvar/testing/skill_fixture.h"

namespace kelvar::middleware::skill_tool {
namespace {

using kelvar::testing::CallEvent;
using kelvar::testing::Drain;
using kelvar::testing::FakeModel;
using kelvar::testing::Input;
using kelvar::testing::TextTurn;
using kelvar::testing::Turn;

class SkillMiddlewareTest : public testing::SkillFixture {};

TEST_F(SkillMiddlewareTest, RunAddsTheSectionAndAnswersTheTools) {
  Write("skills/research/SKILL.md", "---\ndescription: Dig up sources\n---\nStep 1: search.");
  auto mw = Middleware::Create(Config{.provider = files_, .sources = {{.path = "skills"}}});
  ASSERT_TRUE(mw.ok());
  Turn read_call;
  read_call.events.push_back(CallEvent("c1", "read_skill", R"({"name":"research"})"));
  // The fake model replays its turns in order: the first asks for read_skill and the second ends
  // the run with text, so exactly two model calls are expected below.
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{read_call, TextTurn({"done"})});
  auto agent = MakeLoopAgent(
      {.id = "a1", .workspace_dir = dir_.path(), .system_prompt = "Be brief.", .llm = model, .middlewares = {*mw}});
  auto out = Drain(agent->Run(platform::cancel::Background(), Input("s1")));
  ASSERT_EQ(out.err, "");

  auto calls = model->Calls();
  ASSERT_EQ(calls.size(), 2u);
  const std::string& system = calls[0].options.system;
  // rfind at position 0 is a starts-with test: the configured prompt comes first, then one blank
  // line, then the section heading.
  EXPECT_EQ(system.rfind("Be brief.\n\n## Skills System\n\n", 0), 0u) << system;
  EXPECT_NE(system.find("- research [skills]: Dig up sources\n"), std::string::npos) << system;
  bool answered = false;
  // Every part of every message in the second call is searched for a tool result holding the skill
  // body, which proves the read tool's answer reached the model.
  for (const core::Message& m : calls[1].messages) {
    for (const auto& part : m.parts) {
      auto* result = dynamic_cast<const event::ToolResultEvent*>(part.get());
      if (result != nullptr && result->result.find("Step 1: search.") != std::string::npos) answered = true;
    }
  }
  EXPECT_TRUE(answered);
}

TEST_F(SkillMiddlewareTest, RunStartLoadsOnceUnlessRefreshed) {
  Write("skills/a.md", "a");
  auto mw = Middleware::Create(Config{.provider = files_, .sources = {{.path = "skills"}}});
  ASSERT_TRUE(mw.ok());
  ASSERT_TRUE((*mw)->OnRunStart(platform::cancel::Background(), run_).ok());
  Write("skills/b.md", "b");
  // b.md now exists, but this second run start still yields one skill because the stored catalogue
  // is kept.
  ASSERT_TRUE((*mw)->OnRunStart(platform::cancel::Background(), run_).ok());
  EXPECT_EQ(SkillsFromLocal(run_.local.get())->size(), 1u);
  // With the refresh flag set, the next run start reloads the catalogue and picks up b.md.
  run_.refresh_skill_metadata = true;
  ASSERT_TRUE((*mw)->OnRunStart(platform::cancel::Background(), run_).ok());
  EXPECT_EQ(SkillsFromLocal(run_.local.get())->size(), 2u);
}

TEST_F(SkillMiddlewareTest, HookFailuresAndQuietCases) {
  auto mw =
      Middleware::Create(Config{.provider = files_, .sources = {{.path = "skills"}}, .disable_system_prompt = true});
  ASSERT_TRUE(mw.ok());
  runtime::RunContext no_store;
  // A run context without a local store makes OnRunStart return ok without doing anything.
  EXPECT_TRUE((*mw)->OnRunStart(platform::cancel::Background(), no_store).ok());

  runtime::StepContext no_run;
  auto registry = tool::MakeRegistry();
  // A step context that has no run behind it is refused with the tool's prefixed error.
  auto st = (*mw)->ConfigureTools(platform::cancel::Background(), no_run, *registry);
  EXPECT_EQ(st.error().text(), "skilltool: step context is required");

  runtime::RunContext no_workspace;
  no_workspace.local = std::make_shared<core::MapLocalStore>();
  // A local store without a workspace directory makes OnRunStart fail.
  EXPECT_EQ((*mw)->OnRunStart(platform::cancel::Background(), no_workspace).error().text(),
            "workspace_dir is required");

  runtime::ModelContext mc;
  mc.step_context = &step_;
  mc.options.system = "keep";
  // With disable_system_prompt set, BeforeModel leaves the system text untouched.
  ASSERT_TRUE((*mw)->BeforeModel(platform::cancel::Background(), mc).ok());
  EXPECT_EQ(mc.options.system, "keep");
}

}  // namespace
}  // namespace kelvar::middleware::skill_tool
