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
//   agent.Prompt(BuildRoundPrompt(report_json), kMaxTurnsPerRound);

#ifndef LUMORA_DOCTOR_SRC_REPAIR_SYSTEM_PROMPT_H_
#define LUMORA_DOCTOR_SRC_REPAIR_SYSTEM_PROMPT_H_

#include <string>
#include <string_view>

namespace lumora_doctor::repair {

extern const std::string_view kSystemPrompt;

// "Current environment report (structured JSON follows):\n\n```json\n" + json
// + "\n```\n\nPlease diagnose and, ..." (the text the model is given).
std::string BuildRoundPrompt(std::string_view report_json);

}  // namespace lumora_doctor::repair

#endif  // LUMORA_DOCTOR_SRC_REPAIR_SYSTEM_PROMPT_H_
