// -----------------------------------------------------------------------------
// File: debug_dump.h
// -----------------------------------------------------------------------------
//
// The process-wide writer that receives the platform's answers when the user
// asked for --debug, and the dump format:
//
//   [debug] GET /orvel_cli/list_merchant response
//   {
//     "code": 0,
//     ...
//   }
//
// Example:
//
//   SetDebugWriter(&std::cerr);                         // the root's pre-run hook
//   WriteDebugResponse("GET", url, body, tokens);       // every answer read
//
// The writer is set once per process, before any request; dumps may come
// from the device-poll thread of sign-in as well as the main thread, so every
// dump is written whole under one mutex.

#ifndef ORVEL_CLI_AUTH_DEBUG_DUMP_H_
#define ORVEL_CLI_AUTH_DEBUG_DUMP_H_

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::auth {

// Makes `out` receive the dumps; nullptr switches them off. `out` must live
// until it is replaced.
void SetDebugWriter(std::ostream* out);

// Dumps one answer: nothing when no writer is set or `body` is blank; the
// header line names the method and the URL's path without its query ("[debug]
// response" when the URL cannot be parsed); a JSON body is re-indented by two
// spaces with its object keys in byte order, anything else written trimmed.
// Every token of the process (output_secrets.h) and every one of `secrets` is
// masked in the body's strings before they are written escaped
// (shown_text.h ShownJSON), so a token split across lines is found while its
// break is still a break. The body is neither copied nor masked when no
// writer is set; the program's writer masks again (masked_output.h).
void WriteDebugResponse(std::string_view method, std::string_view url, std::string_view body,
                        const std::vector<std::string>& secrets = {});

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_DEBUG_DUMP_H_
