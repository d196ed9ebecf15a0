// -----------------------------------------------------------------------------
// File: secrets.h
// -----------------------------------------------------------------------------
//
// The secrets kelvar-server holds: the model API key and the credentials in
// the model's base URL (from initialize or from the environment), and the
// web search key. They are kept in one platform::text::KnownSecrets, which
// finds a value in every form a peer may echo it in (JSON-escaped,
// percent-encoded, base64, split across lines), and masked as "***", the
// model client's own mask, wherever text leaves the server: its output
// lines (masked_output.h) and the tool results that join the conversation,
// and so the transcripts and the next model request (tool_result_mask.h).
//
// Example:
//
//   platform::text::KnownSecrets secrets = kelvar::model::openai_api::MakeKnownSecrets();
//   AddInitializeSecrets(params, &secrets);
//   AddEnvironmentSecrets(model_env, &secrets);
//   std::string shown = secrets.Mask(text);
//
// Stateless functions; the matcher they fill follows KnownSecrets' rules on
// threads (filled by one, then read by any).

#ifndef KELVAR_SERVER_SECRETS_H_
#define KELVAR_SERVER_SECRETS_H_

#include "kelvar-server/model_environment.h"
#include "kelvar-server/params.h"
#include "platform/text/known_secrets.h"

namespace kelvar_server {

// Adds what initialize hands over: apiKey and webSearchKey, trimmed as their
// clients send them, and the user names and passwords in baseURL and
// webSearchURL. Values shorter than the matcher's minimum are skipped by it.
// A value holding a backslash is also taken as the server's JSON writes it,
// escaped once to four times over: the matcher finds such a value's escaped
// forms only as they stand (known_secrets.h).
void AddInitializeSecrets(const InitializeParams& params, platform::text::KnownSecrets* secrets);

// Adds OPENAI_API_KEY (trimmed) and the user name and password in
// OPENAI_BASE_URL, when they were set.
void AddEnvironmentSecrets(const ModelEnvironment& env, platform::text::KnownSecrets* secrets);

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_SECRETS_H_
