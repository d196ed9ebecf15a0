// The event types of the outside-service tools: their wire form (member
// order, what is left out when empty) and that each reads back unchanged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvar/event/coding_job_events.h"
#include "kelvar/event/envelope.h"
#include "kelvar/event/multimodal_creation_events.h"
#include "kelvar/event/registry.h"

namespace kelvar::event {
namespace {

TEST(ToolEventsTest, EnvelopesKeepMemberOrderAndReadBack) {
  const std::vector<std::string> envelopes = {
      R"({"type":"coding_job_accepted","data":{"task_id":"t1","status":"queued","affinity_hit":false}})",
      R"({"type":"coding_job_status","data":{"task_id":"t1","workspace_id":"w","status":"running","terminal":false,"message":"m","consumed":false}})",
      R"({"type":"coding_job_succeeded","data":{"task_id":"t1","status":"succeeded","terminal":true,"result":{"a":1},"consumed":true}})",
      R"({"type":"coding_job_failed","data":{"task_id":"t1","sandbox_id":"s","status":"failed","terminal":true,"error":"boom","consumed":false}})",
      R"({"type":"coding_job_cancelled","data":{"task_id":"t1","execution_id":"e","status":"cancelled","terminal":true,"consumed":false}})",
      R"({"type":"multimodal_creation_init","data":{"tool_call_id":"c","resource_count":1,"model":"m"}})",
      R"({"type":"multimodal_creation_init","data":{"tool_call_id":"c","task_id":"r","resource_count":2,"model":"m","user_id":"u","params":{"prompt":"\u003ccat\u003e"}}})",
      R"({"type":"multimodal_creation_start","data":{"tool_call_id":"c","task_id":"g","resource_type":"image","resource_count":1}})",
      R"({"type":"multimodal_creation_progress","data":{"tool_call_id":"c","task_id":"g","progress":0}})",
      R"({"type":"multimodal_creation_end","data":{"tool_call_id":"c","task_id":"g","success":false}})",
      R"({"type":"multimodal_creation_end","data":{"tool_call_id":"c","task_id":"g","success":true,"resource_type":"video","url":"https://x/v.mp4","size":3,"prompts_guide":["a"]}})",
      R"({"type":"multimodal_prompts_guide","data":{"prompts_guide":[]}})",
      R"({"type":"multimodal_creation_usage","data":{"model":"m","cost_usd":0.3}})",
      R"({"type":"multimodal_creation_usage","data":{"user_id":"u","model":"m","cost_usd":0.3,"params":{"a":1},"task_id":"r","tool_call_id":"c","resource_number":2}})",
  };
  // Checks each text on its own, and the failure message names the text.
  for (const std::string& text : envelopes) {
    auto event = DecodeEvent(text);
    ASSERT_TRUE(event.ok()) << text << ": " << event.error().text();
    EXPECT_EQ(*EncodeEvent(*event), text);
  }
}

// Get gives default-valued events, so only members written even when empty appear. For example,
// multimodal_creation_start drops resource_type (empty) and resource_count (0), while
// coding_job_status keeps its two bools even when false.
TEST(ToolEventsTest, EmptyEventsWriteTheirAlwaysPresentMembers) {
  EXPECT_EQ(*EncodeEvent(Get("coding_job_status")),
            R"({"type":"coding_job_status","data":{"task_id":"","status":"","terminal":false,"consumed":false}})");
  EXPECT_EQ(*EncodeEvent(Get("multimodal_creation_start")),
            R"({"type":"multimodal_creation_start","data":{"tool_call_id":"","task_id":""}})");
  EXPECT_EQ(*EncodeEvent(Get("multimodal_prompts_guide")),
            R"({"type":"multimodal_prompts_guide","data":{"prompts_guide":[]}})");
}

// Each text holds one member of the wrong JSON type: an array for an object, a string for a bool,
// a string for the params object, and 1.5 for an int64. Decoding must fail rather than convert the
// value.
TEST(ToolEventsTest, MembersOfTheWrongTypeFailTheRead) {
  for (const char* text : {R"({"type":"coding_job_succeeded","data":{"result":[1]}})",
                           R"({"type":"coding_job_status","data":{"terminal":"yes"}})",
                           R"({"type":"multimodal_creation_init","data":{"params":"x"}})",
                           R"({"type":"multimodal_creation_usage","data":{"resource_number":1.5}})"}) {
    EXPECT_FALSE(DecodeEvent(text).ok()) << text;
  }
}

}  // namespace
}  // namespace kelvar::event
