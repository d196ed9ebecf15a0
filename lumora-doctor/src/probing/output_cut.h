// -----------------------------------------------------------------------------
// File: output_cut.h
// -----------------------------------------------------------------------------
//
// How captured child output is cut before it goes into a report: the tail of
// a stream (error output of a failed probe) or its head (the install
// command's output), or the last lines that fit a short excerpt. Cuts never
// split a UTF-8 character. These cut what they
// are given: outside text is masked before it comes here. The marks written
// where text was cut out are made here only; reports, logs and the model
// read them, so they are kept exactly.
//
// Example:
//
//   KeepTail(stderr_text, 2000);   // "…(truncated)…\n" + at most the last 2000 bytes
//   CapOutput(stdout_text);        // at most the first 8192 bytes + "\n…(truncated)…"
//   LastLinesWithin(errors, 200);  // the last whole lines that hold at most 200 characters

#ifndef LUMORA_DOCTOR_SRC_PROBING_OUTPUT_CUT_H_
#define LUMORA_DOCTOR_SRC_PROBING_OUTPUT_CUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumora_doctor::probing {

inline constexpr size_t kOutputCap = 8192;

// "…(truncated)…": the mark where text was cut off.
std::string_view CutMark();

// "…(N bytes cut)…": the mark between the kept head and tail of a stream
// whose middle `bytes` were dropped.
std::string BytesCutMark(uint64_t bytes);

// The first character boundary of `text` at or after byte `at` (at most the
// end); a window that starts there holds no piece of a character.
size_t CharacterStartFrom(std::string_view text, size_t at);

// `text` when it is at most `n` bytes; else "…(truncated)…\n" and its bytes
// from the first character boundary at or after byte (size - n).
std::string KeepTail(std::string_view text, size_t n);

// `text` when it is at most 8192 bytes; else its longest prefix of at most
// 8192 bytes that ends on a character boundary, then "\n…(truncated)…".
std::string CapOutput(std::string_view text);

// The last lines of `text` (each with its line feed) that together hold at
// most `max_chars` characters, unmarked; when the last line alone holds
// more, its first `max_chars` characters. A short excerpt shows what a
// program said last in whole lines, or the start of one long line.
std::string LastLinesWithin(std::string_view text, size_t max_chars);

}  // namespace lumora_doctor::probing

#endif  // LUMORA_DOCTOR_SRC_PROBING_OUTPUT_CUT_H_
