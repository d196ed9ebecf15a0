// -----------------------------------------------------------------------------
// File: client.h
// -----------------------------------------------------------------------------
//
// The game-operation API of the data platform, over the authorised client:
// list a project's abilities and call one by code. Answers may be large
// (32 MiB are read); parameters keep every digit of their numbers, because
// the body is written from exact JSON rather than through doubles.
//
// Example:
//
//   game_operation::Client client(std::move(authorized));
//   auto list = client.ListOpenAPIs(ctx, {5, 6});
//   auto data = client.CallFunc(ctx, "query_role", R"({"role_id":1})");   // raw `data`
//
// One task at a time (like the authorised client it holds).

#ifndef ORVEL_CLI_GAME_OPERATION_CLIENT_H_
#define ORVEL_CLI_GAME_OPERATION_CLIENT_H_

#include <string>
#include <vector>

#include "orvel-cli/auth/authorized_client.h"
#include "orvel-cli/game_operation/abilities.h"

namespace orvel::game_operation {

inline constexpr size_t kAnswerLimit = 32u << 20;
inline constexpr const char* kListPath = "/orvel_cli/game_operation/custom_library/open_api/list";
inline constexpr const char* kCallPath = "/orvel_cli/game_operation/custom_library/open_api";

struct OpenAPIList {
  OpenAPIListData data;
  std::string raw;  // the answer's `data` as received
};

class Client {
 public:
  explicit Client(auth::AuthorizedClient client) : client_(std::move(client)) {}

  // POSTs {"verify_type": [...]}; errors of the authorised client, or
  // "解析 open_api/list 响应失败: ...".
  platform::Result<OpenAPIList> ListOpenAPIs(const platform::cancel::Context& ctx,
                                             const std::vector<int32_t>& verify_types);

  // POSTs {"code", "params"} and returns the raw `data`. `params` is the
  // compact JSON object sent as it is (left out when "" or "{}"). A blank
  // code is [INP_MISSING] "code 必填" and sends nothing. One retry after a
  // renewal when the platform refuses the token.
  platform::Result<std::string> CallFunc(const platform::cancel::Context& ctx, std::string_view code,
                                         std::string_view params);

 private:
  auth::AuthorizedClient client_;
};

}  // namespace orvel::game_operation

#endif  // ORVEL_CLI_GAME_OPERATION_CLIENT_H_
