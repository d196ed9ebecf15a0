/*
 * Table-driven checks of SessionInfo's precedence and error order, then checks of the two
 * directory helpers on blank, padded and multi-segment input.
 */
#include "kelvar/runtime/session_info.h"

#include <memory>

#include <gtest/gtest.h>

namespace kelvar::runtime {
namespace {

template <typename T>
std::string ErrText(const platform::Result<T>& r) {
  return r.ok() ? "" : r.error().text();
}

TEST(SessionInfoTest, TakesIdsFromStateThenInputAndChecksThemInOrder) {
  // One shared input serves every case that uses it; its padded ids show that fallback values are
  // trimmed too.
  auto input = std::make_shared<core::RunInput>();
  input->session_id = " s-in ";
  input->metadata.user_id = " u-in ";

  // Cases without input leave rc.input null, so missing state ids cannot be filled and the ordered
  // errors surface.
  struct Case {
    const char* name;
    std::string state_user, state_session, agent_id;
    bool with_input;
    std::string want_user, want_session, want_err;
  } cases[] = {
      {"state wins", " u1 ", "s1", "a1", true, "u1", "s1", ""},
      {"empty state falls back to the input", "", "", "a1", true, "u-in", "s-in", ""},
      {"user checked first", "", "", "", false, "", "", "user_id is required"},
      {"then agent", "u", "", " ", false, "", "", "agent_id is required"},
      {"then session", "u", "", "a", false, "", "", "session_id is required"},
  };
  // In the "then agent" case, an agent id of " " trims to empty, so agent_id is reported even
  // though a user id is present.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunContext rc;
    rc.state.session.user_id = c.state_user;
    rc.state.session.id = c.state_session;
    // The padded name checks trimming in every passing case, and each passing case uses agent id
    // a1, which the fixed expectation below relies on.
    rc.agent = core::AgentInfo{.id = c.agent_id, .name = " Kel "};
    if (c.with_input) rc.input = input;
    auto got = SessionInfo(&rc);
    EXPECT_EQ(ErrText(got), c.want_err);
    if (!got.ok()) continue;
    EXPECT_EQ(got->user_id, c.want_user);
    EXPECT_EQ(got->session_id, c.want_session);
    EXPECT_EQ(got->agent_id, "a1");
    EXPECT_EQ(got->agent_name, "Kel");
  }
  EXPECT_EQ(ErrText(SessionInfo(nullptr)), "run context is required");
}

TEST(SessionInfoTest, WorkspaceAndSessionDirectories) {
  RunContext rc;
  rc.agent.id = "a";
  rc.state.session.user_id = "u";
  rc.state.session.id = " abc ";
  // The ids are valid here, so both helpers fail only on the blank workspace; the session helper
  // passes on the path builder's error.
  EXPECT_EQ(ErrText(AgentWorkspaceDir(&rc)), "workspace_dir is required");
  EXPECT_EQ(ErrText(SessionWorkspaceDir(&rc)), "workspace_dir is required");

  rc.workspace_dir = " /w/./x/ ";
  EXPECT_EQ(*AgentWorkspaceDir(&rc), "/w/x");
  // SessionInfo trims the padded id " abc " to abc before the join, giving /w/x/session/abc.
  EXPECT_EQ(*SessionWorkspaceDir(&rc), "/w/x/session/abc");

  // The slash makes the id more than one path segment, which the directory builder rejects after
  // SessionInfo has accepted it.
  rc.state.session.id = "a/b";
  EXPECT_EQ(ErrText(SessionWorkspaceDir(&rc)), "session_id must be a single path segment: a/b");
  EXPECT_EQ(ErrText(AgentWorkspaceDir(nullptr)), "run context is required");
  EXPECT_EQ(ErrText(SessionWorkspaceDir(nullptr)), "run context is required");
}

}  // namespace
}  // namespace kelvar::runtime
