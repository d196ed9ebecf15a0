/*
 * Checks SessionStore's get-or-create lookups and Session's turn cycle directly, without a server:
 * one turn at a time, Interrupt cancelling without ending the turn, EndTurn cancelling and freeing
 * the session, and sessions that share a folder refusing each other's turns.
 */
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
  // Lookups are exact and case-sensitive.
  EXPECT_EQ(store.Get("A"), nullptr);

  auto generated = store.Create("", "/x");
  EXPECT_EQ(generated->id().size(), 20u);
  // Each empty id gets a fresh generated id.
  EXPECT_NE(store.Create("", "/x")->id(), generated->id());
  EXPECT_EQ(store.Get(generated->id()), generated);

  // Ids are stored untrimmed.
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
  // An interrupted turn still blocks a new one until EndTurn.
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

// Ids that differ only by surrounding white space are separate sessions but
// name one transcript folder: their turns must never write it at once, and
// a turn waits for the other session's last run like for its own.
TEST(SessionStoreTest, SessionsOfOneFolderTakeTurns) {
  SessionStore store;
  auto plain = store.Create("a", "");
  // The trimming also removes the non-breaking space, so this id shares folder "a" with plain.
  auto padded = store.Create(" a\u00a0", "");
  auto other = store.Create("b", "");
  ASSERT_NE(plain, padded);

  auto turn = plain->BeginTurn();
  ASSERT_TRUE(turn.has_value());
  EXPECT_FALSE(padded->BeginTurn().has_value());
  EXPECT_FALSE(padded->running());
  // A session in a different folder is unaffected.
  ASSERT_TRUE(other->BeginTurn().has_value());

  padded->Interrupt();  // not the running session: changes nothing
  EXPECT_FALSE(turn->Done());

  auto latch = std::make_shared<RunLatch>();
  plain->set_last_run(latch);
  plain->EndTurn();
  ASSERT_TRUE(padded->BeginTurn().has_value());
  EXPECT_EQ(padded->last_run(), latch);
  // padded now holds the folder, so plain is refused in its turn.
  EXPECT_FALSE(plain->BeginTurn().has_value());
}

}  // namespace
}  // namespace kelvar_server
