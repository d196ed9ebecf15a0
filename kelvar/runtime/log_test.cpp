/*
 * Captures written lines through a sink installed for each test, and checks field order, JSON
 * escaping, raw splicing and level filtering.
 */
#include "kelvar/runtime/log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvar::runtime::log {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override {
    // Restores the empty sink and the default level, so the process-wide logger state does not
    // leak into other tests.
    SetSink(nullptr);
    SetLevel(Level::kInfo);
  }
  std::vector<std::string> lines_;
};

TEST_F(LogTest, WritesFieldsInOrderAndHonoursTheLevel) {
  SetLevel(Level::kInfo);
  Record(Level::kDebug).Str("k", "v").Msg("hidden");
  Info().Str("event_type", "a<b").Int("n", -3).RawJson("event", R"({"type":"x"})").Msg("agent event");
  ASSERT_EQ(lines_.size(), 1u);
  const std::string& line = lines_[0];
  // rfind at position 0 checks that the line starts with this prefix; the time value changes from
  // run to run, so only its key is matched.
  EXPECT_EQ(line.rfind(R"({"level":"info","event_type":"a\u003cb","n":-3,"event":{"type":"x"},"time":")", 0), 0u)
      << line;
  EXPECT_NE(line.find(R"(,"message":"agent event"})"), std::string::npos) << line;

  SetLevel(Level::kDisabled);
  EXPECT_FALSE(Enabled(Level::kError));
  Error().Err(platform::Error("boom")).Msg("recovered");
  EXPECT_EQ(lines_.size(), 1u);
}

}  // namespace
}  // namespace kelvar::runtime::log
