// -----------------------------------------------------------------------------
// File: user_commands.h
// -----------------------------------------------------------------------------
//
// `big_data user_list` (find users by a field value, fuzzily) and
// `big_data user_prop_list` (the properties of one user).
//
// Example:
//
//   UserListOptions options{.env = env, .field_value = "ann", .field_name = "st_user_id"};
//   RunUserList(ctx, options);   // {"st_user_id":<data>}

#ifndef ORVEL_CLI_COMMANDS_BIG_DATA_USER_COMMANDS_H_
#define ORVEL_CLI_COMMANDS_BIG_DATA_USER_COMMANDS_H_

#include <string>
#include <vector>

#include "orvel-cli/commands/big_data/command_env.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::commands::big_data {

struct UserListOptions {
  CommandEnv env{};
  std::vector<std::string> args{};  // the optional positional field value
  std::string field_name{};
  std::string field_value{};
  int page = 1;
  int size = 20;
  int query_count_limit = 20;
  int time_zone = 0;
};
// Without --field_name the three user id fields are searched in turn. Errors:
// "请传 field_value 参数或 positional 查询值" (before the loader), "<field>: <cause>".
platform::Status RunUserList(const platform::cancel::Context& ctx, UserListOptions& options);

struct UserPropListOptions {
  CommandEnv env{};
  std::string st_user_id{};
  int time_zone = 0;
};
// Error before the loader: "--st_user_id 必填".
platform::Status RunUserPropList(const platform::cancel::Context& ctx, UserPropListOptions& options);

}  // namespace orvel::commands::big_data

#endif  // ORVEL_CLI_COMMANDS_BIG_DATA_USER_COMMANDS_H_
