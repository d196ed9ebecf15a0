/*
 * Wraps the authorised client with the two game-operation calls. ListOpenAPIs posts the verify
 * types, parses the answer's data into ability records and keeps the raw text beside them.
 * CallFunc writes the JSON body by hand and sends it without re-encoding.
 */
#include "orvel-cli/game_operation/client.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/errcode/errcode.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::game_operation {

platform::Result<OpenAPIList> Client::ListOpenAPIs(const platform::cancel::Context& ctx,
                                                   const std::vector<int32_t>& verify_types) {
  nlohmann::ordered_json payload;
  payload["verify_type"] = verify_types;
  // The raw text is kept along with the parsed list, so a caller can cache exactly what the
  // platform returned.
  auto raw = client_.PostData(ctx, kListPath, &payload, kAnswerLimit);
  if (!raw.ok()) return raw.error();
  auto data = ParseOpenAPIList(*raw);
  if (!data.ok()) return data.error();
  return OpenAPIList{std::move(*data), std::move(*raw)};
}

platform::Result<std::string> Client::CallFunc(const platform::cancel::Context& ctx, std::string_view code_in,
                                               std::string_view params) {
  // The code is trimmed first, so an all-space code fails the check and nothing is sent.
  std::string code(platform::text::TrimSpace(code_in));
  if (code.empty()) return errcode::Make(errcode::kInpMissing, "code 必填");
  std::string body = "{\"code\":";
  platform::json::AppendQuoted(&body, code);
  // `params` is spliced in unchecked and "{}" is left out like "". For example, code "q" with
  // {"role_id":1} gives {"code":"q","params":{"role_id":1}}.
  if (!params.empty() && params != "{}") body.append(",\"params\":").append(params);
  body += "}";
  // The body is sent as written: the generic payload path would re-encode
  // its numbers.
  return client_.Send(ctx, "POST", kCallPath, &body, kAnswerLimit);
}

}  // namespace orvel::game_operation
