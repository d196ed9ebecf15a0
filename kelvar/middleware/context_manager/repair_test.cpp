/*
 * Tests RepairToolPairing by writing conversations in a short word notation, parsing them into
 * messages, repairing them and printing the result in the same notation for comparison. One table
 * test covers reordering, synthetic answers and dropped answers. Two more tests check that the
 * input stays unchanged, that the output shares event objects with the input, and the exact record
 * of a synthetic answer.
 */
#include "kelvar/middleware/context_manager/repair.h"

#include <sstream>

#include <gtest/gtest.h>

#include "kelvar/testing/context_manager_fixture.h"

namespace kelvar::middleware::context_manager {
namespace {

using namespace testing;

// A conversation in a short notation, words separated by blanks:
//   U          a user message
//   A:a,b      an assistant message calling ids a and b ("A:" calls nothing)
//   T:a        a tool message answering a; "T:z+a" has two results (z first)
//   T          a tool message without a result part
// The id "_" stands for an id of blanks.
std::string Id(const std::string& id) { return id == "_" ? "   " : id; }

// Empty items are dropped, so an empty string or repeated separators give no items; this is why
// "A:" becomes an assistant message with no calls.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, sep);) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Any word other than "U", "T" or one starting with "A:" is read as a tool message, and substr(2)
// skips its "T:" prefix.
std::vector<core::Message> Parse(const std::string& notation) {
  std::vector<core::Message> out;
  for (const std::string& word : Split(notation, ' ')) {
    if (word == "U") {
      out.push_back(User("hi"));
    } else if (word == "T") {
      out.push_back(Msg(core::kRoleTool, {std::make_shared<event::TextEvent>("no result")}));
    } else if (word.starts_with("A:")) {
      std::vector<event::EventPtr> calls;
      // Each call is named "tool_" + id. For example, "A:a,_" makes calls with ids "a" and "   ".
      for (const std::string& id : Split(word.substr(2), ',')) calls.push_back(Call(Id(id), "tool_" + id));
      out.push_back(Assistant(calls));
    } else {
      std::vector<event::EventPtr> results;
      // Results get the same "tool_" + id name as their call. "T:z+a" makes two result parts with
      // z first, so the repair uses z as the call id.
      for (const std::string& id : Split(word.substr(2), '+')) {
        results.push_back(std::make_shared<event::ToolResultEvent>(Id(id), "tool_" + id, "result " + id, ""));
      }
      out.push_back(Msg(core::kRoleTool, results));
    }
  }
  return out;
}

// The same notation back; a synthetic answer reads "S:a".
std::string Notation(const std::vector<core::Message>& messages) {
  // Every part of an assistant message is read as a tool call, and a tool message is judged only
  // by its first part; at(0) throws for a tool message with no parts.
  std::string out;
  for (const core::Message& m : messages) {
    if (!out.empty()) out += ' ';
    if (m.role == core::kRoleUser) {
      out += "U";
    } else if (m.role == core::kRoleAssistant) {
      out += "A:";
      for (size_t i = 0; i < m.parts.size(); ++i) {
        auto* call = dynamic_cast<const event::ToolCallEvent*>(m.parts[i].get());
        // The blank id "   " is written back as "_", so the round trip matches the input notation.
        out += (i ? "," : "") + (call->id == "   " ? std::string("_") : call->id);
      }
    } else {
      auto* result = dynamic_cast<const event::ToolResultEvent*>(m.parts.at(0).get());
      if (result == nullptr) {
        out += "T";
        continue;
      }
      // A result counts as synthetic only when its text equals kSyntheticToolResult.
      out += result->result == kSyntheticToolResult ? "S:" : "T:";
      out += result->tool_call_id;
    }
  }
  return out;
}

struct RepairCase {
  std::string name;
  std::string input;
  std::string want;
};

TEST(RepairToolPairingTest, Cases) {
  const std::vector<RepairCase> cases = {
      {"empty", "", ""},
      {"well formed", "U A:a,b T:a T:b A:c T:c U A:", "U A:a,b T:a T:b A:c T:c U A:"},
      {"answers in call order", "U A:a,b T:b T:a", "U A:a,b T:a T:b"},
      {"answer behind a user message moves up", "A:a U T:a", "A:a T:a U"},
      {"missing answer gets a synthetic one", "U A:a,b T:b", "U A:a,b S:a T:b"},
      {"leading answers without calls", "T:x T:y U A:", "U A:"},
      {"second answer to one id", "A:a T:a T:a", "A:a T:a"},
      {"answer after the next assistant message", "A:a A:b T:b T:a", "A:a S:a A:b T:b T:a"},
      {"answer before its call", "U T:a A:a", "U A:a S:a"},
      {"answer before and after its call", "T:a A:a T:a", "A:a T:a"},
      {"blank call id", "A:_ T:_", "A:_"},
      {"only the first result counts", "A:a T:z+a", "A:a S:a"},
      {"tool message without result", "A:a T", "A:a S:a"},
      {"same id called twice", "A:a,a T:a", "A:a,a T:a"},
  };
  // The case name goes into the failure message, so a failed row can be identified inside the
  // single test.
  for (const RepairCase& c : cases) {
    EXPECT_EQ(Notation(RepairToolPairing(Parse(c.input))), c.want) << c.name;
  }
}

TEST(RepairToolPairingTest, SharesRecordsAndLeavesInputAlone) {
  // This repairs to "U A:a,b S:a T:b": four messages, where out[1] is the assistant message and
  // out[3] is input[2] moved behind the synthetic answer.
  std::vector<core::Message> input = Parse("U A:a,b T:b");
  const std::string before = Dump(input);
  std::vector<core::Message> out = RepairToolPairing(input);
  EXPECT_EQ(Dump(input), before);
  ASSERT_EQ(out.size(), 4u);
  // EventPtr values are compared, so this checks that both hold the same object.
  EXPECT_EQ(out[1].parts[0], input[1].parts[0]);  // the same event, not a copy
  EXPECT_EQ(out[3].parts[0], input[2].parts[0]);
}

// The synthetic answer takes its id and its name "tool_a" from the call. Its dump has no error
// field.
TEST(RepairToolPairingTest, SyntheticAnswerCarriesTheCall) {
  std::vector<core::Message> out = RepairToolPairing(Parse("A:a"));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Dump({out[1]}),
            R"({"role":"tool","parts":[{"type":"tool_result","data":{"tool_call_id":"a","tool_name":"tool_a",)"
            R"("result":"[Tool call was not executed or result was lost during context compaction]"}}]})"
            "\n");
}

}  // namespace
}  // namespace kelvar::middleware::context_manager
