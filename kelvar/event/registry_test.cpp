/*
 * Tests the registry through its public functions: Get returns a distinct new event for each call
 * on a registered type and nullptr for unknown or empty types. A type added by a test is read back
 * and written out through DecodeEvent and EncodeEvent. Each of the three registration errors
 * aborts with its own message.
 */
#include "kelvar/event/registry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "kelvar/event/builtin.h"
#include "kelvar/event/envelope.h"

namespace kelvar::event {
namespace {

// The writer leaves out terminal when false and result when empty, which is why the expected
// output has no "terminal" member.
struct ProbeEvent final : StreamEvent {
  static constexpr StreamEventType kType = "registry_test_probe";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override {
    out.String("task_id", task_id);
    if (terminal) out.Bool("terminal", true);
    out.JsonOmitEmpty("result", result);
  }
  platform::Status ReadData(const platform::json::ObjectReader& in) override {
    PLATFORM_RETURN_IF_ERROR(in.Get("task_id", &task_id));
    PLATFORM_RETURN_IF_ERROR(in.Get("terminal", &terminal));
    return in.Get("result", &result);
  }
  std::string task_id;
  bool terminal = false;
  nlohmann::json result;
};

TEST(RegistryTest, GetMakesFreshEventsOfRegisteredTypesOnly) {
  EventPtr a = Get("text");
  EventPtr b = Get("text");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->Name(), "text");
  EXPECT_EQ(Get("context-overflow")->Name(), "context-overflow");
  EXPECT_EQ(Get("no_such_type"), nullptr);
  EXPECT_EQ(Get(""), nullptr);
}

TEST(RegistryTest, RegisteredTypeOfAPackageReadsBack) {
  // The static flag makes the registration run once per process, so repeating the test does not
  // register the type twice and abort.
  static const bool registered = [] {
    Register(ProbeEvent::kType, [] { return std::make_shared<ProbeEvent>(); });
    return true;
  }();
  ASSERT_TRUE(registered);
  auto event = DecodeEvent(R"({"type":"registry_test_probe","data":{"task_id":"t1","result":{"b":1,"a":[true]}}})");
  ASSERT_TRUE(event.ok()) << event.error().text();
  // Keys come back sorted ("b","a" becomes "a","b"), since nlohmann::json stores objects in a
  // sorted map by default.
  EXPECT_EQ(*EncodeEvent(*event),
            R"({"type":"registry_test_probe","data":{"task_id":"t1","result":{"a":[true],"b":1}}})");
}

using RegistryDeathTest = ::testing::Test;

// EXPECT_DEATH runs each call in a child process, so the test binary survives the aborts; "text"
// is a built-in type, so registering it again hits the duplicate check.
TEST_F(RegistryDeathTest, RegistrationErrorsStopTheProcess) {
  Factory factory = [] { return std::make_shared<TextEvent>(); };
  EXPECT_DEATH(Register("text", factory), "event already registered: text");
  EXPECT_DEATH(Register("", factory), "event type is required");
  EXPECT_DEATH(Register("registry_test_unset", Factory()), "event factory is required");
}

}  // namespace
}  // namespace kelvar::event
