// -----------------------------------------------------------------------------
// File: estimate.h
// -----------------------------------------------------------------------------
//
// A rough token estimate of messages and requests: one pass over the byte
// lengths of the parts, no tokenizer. The quarter of a length is the length
// divided by 4, rounded up. The factor 1.5 on a request and the buffer below
// the context window make up for the roughness.
//
// Example:
//
//   int64_t est = EstimateRequestTokens(mc.options.system, mc.input);
//   if (est >= CompactionThreshold(cfg)) ...compact...
//
// Pure and thread-safe.

#ifndef KELVAR_MIDDLEWARE_CONTEXT_MANAGER_ESTIMATE_H_
#define KELVAR_MIDDLEWARE_CONTEXT_MANAGER_ESTIMATE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kelvar/core/message.h"

namespace kelvar::middleware::context_manager {

// (length + 3) / 4.
int64_t QuarterOf(size_t length);

// "text": the quarter of its text; "tool_call": of name plus arguments;
// "tool_result": of name, result and error together; "media": of kind plus
// URL; any other part, and a null part: 8.
int64_t EstimatePartTokens(const event::StreamEvent* part);

// The sum over the parts; role and metadata are not counted.
int64_t EstimateMessageTokens(const core::Message& message);

// (the quarter of the system prompt + the sum over the messages) * 1.5,
// rounded toward zero. Tool definitions are not counted.
int64_t EstimateRequestTokens(std::string_view system, std::span<const core::Message> messages);

}  // namespace kelvar::middleware::context_manager

#endif  // KELVAR_MIDDLEWARE_CONTEXT_MANAGER_ESTIMATE_H_
