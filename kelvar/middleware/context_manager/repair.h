// -----------------------------------------------------------------------------
// File: repair.h
// -----------------------------------------------------------------------------
//
// Tool-call pairing repair. A model API accepts a conversation only when every
// tool call of an assistant message is answered by a tool message and every
// tool message answers a call that precedes it. A run cut off between a call
// and its answer, a compaction that cuts between them, or a stored transcript
// with answers out of order breaks that shape; RepairToolPairing restores it.
//
// Example:
//
//   std::vector<core::Message> view = RepairToolPairing(state.messages);
//   // every call in `view` is now followed by its answer (real or synthetic)
//
// What the repair does:
//   * an answer found between an assistant message and the next assistant
//     message moves right behind its assistant message, in the order of that
//     message's calls;
//   * a call left without such an answer gets a synthetic answer (role
//     "tool", result kSyntheticToolResult) right behind its assistant message;
//   * a tool message is dropped when it has no "tool_result" part, when its
//     call id (of the first such part) is blank, when no earlier message made
//     a call with that id, or when that id is already answered.
// Roles are compared exactly; ids are blank when empty after trimming and are
// otherwise compared byte for byte. Calls with a blank id get no answer.
//
// Pure and thread-safe: the input is only read; the output is a new list
// whose message records share their parts with the input.

#ifndef KELVAR_MIDDLEWARE_CONTEXT_MANAGER_REPAIR_H_
#define KELVAR_MIDDLEWARE_CONTEXT_MANAGER_REPAIR_H_

#include <span>
#include <string_view>
#include <vector>

#include "kelvar/core/message.h"

namespace kelvar::middleware::context_manager {

// The result text of a synthetic answer.
inline constexpr std::string_view kSyntheticToolResult =
    "[Tool call was not executed or result was lost during context compaction]";

// The repaired list; an empty input gives an empty list.
std::vector<core::Message> RepairToolPairing(std::span<const core::Message> messages);

}  // namespace kelvar::middleware::context_manager

#endif  // KELVAR_MIDDLEWARE_CONTEXT_MANAGER_REPAIR_H_
