#include "kelvar-server/session.h"

#include <gtest/gtest.h>

namespace kelvar_server {
namespace {

TEST(SessionStoreTest, CreateIsGetOrCreate) {
  SessionStore store;
  EXPECT_EQ(store.Get("a"), nullptr);

  auto first = store.Create("a", "/one");
  auto again = store.Create("a", "/two");
  EXPECT_EQ(first, again);
  EXPECT_EQ(again->cwd(), "/one");
  EXPECT_EQ(store.Get("a"), first);
  EXPECT_EQ(store.Get("A"), nullptr);

  auto generated = store.Create("", "/x");
  EXPECT_EQ(generated->id().size(), 20u);
  EXPECT_NE(store.Create("", "/x")->id(), generated->id());
  EXPECT_EQ(store.Get(generated->id()), generated);

  EXPECT_EQ(store.Create(" padded ", "")->id(), " padded ");
}

TEST(SessionTest, OneTurnAtATime) {
  Session session("s", "");
  auto turn = session.BeginTurn();
  ASSERT_TRUE(turn.has_value());
  EXPECT_TRUE(session.running());
  EXPECT_FALSE(turn->Done());
  EXPECT_FALSE(session.BeginTurn().has_value());

  session.Interrupt();
  EXPECT_TRUE(turn->Done());
  ASSERT_TRUE(turn->Err().has_value());
  EXPECT_EQ(turn->Err()->text(), "context canceled");
  EXPECT_TRUE(session.running());
  EXPECT_FALSE(session.BeginTurn().has_value());

  session.EndTurn();
  EXPECT_FALSE(session.running());
  auto next = session.BeginTurn();
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(next->Done());
}

TEST(SessionTest, EndTurnCancelsAndIdleInterruptDoesNothing) {
  Session session("s", "");
  session.Interrupt();
  EXPECT_FALSE(session.running());

  auto turn = session.BeginTurn();
  ASSERT_TRUE(turn.has_value());
  session.EndTurn();
  EXPECT_TRUE(turn->Done());

  session.Interrupt();
  auto next = session.BeginTurn();
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(next->Done());
}

}  // namespace
}  // namespace kelvar_server
