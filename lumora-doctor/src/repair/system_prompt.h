// -----------------------------------------------------------------------------
// File: system_prompt.h
// -----------------------------------------------------------------------------
//
// What every repair round's agent is told: the fixed system preamble, and the
// round's one user message around the current report's JSON.
//
// Example:
//
//   Agent agent(client, kRepairModel, std::string(kSystemPrompt), tools);
//   agent.Prompt(BuildRoundPrompt(report_json, declined_json), kMaxTurnsPerRound);

#ifndef LUMORA_DOCTOR_SRC_REPAIR_SYSTEM_PROMPT_H_
#define LUMORA_DOCTOR_SRC_REPAIR_SYSTEM_PROMPT_H_

#include <string>
#include <string_view>

namespace lumora_doctor::repair {

extern const std::string_view kSystemPrompt;

// "Current environment report (structured JSON follows):\n\n```json\n" + json
// + "\n```\n\nPlease diagnose and, ..." (the text the model is given). When
// `declined_json` (a JSON array of the paths the person declined to share
// in earlier rounds, masked) is not empty, a paragraph before "Please
// diagnose" names them, since each round's agent starts without the last
// round's conversation.
std::string BuildRoundPrompt(std::string_view report_json, std::string_view declined_json = {});

}  // namespace lumora_doctor::repair

#endif  // LUMORA_DOCTOR_SRC_REPAIR_SYSTEM_PROMPT_H_
