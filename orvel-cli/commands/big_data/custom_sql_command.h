// -----------------------------------------------------------------------------
// File: custom_sql_command.h
// -----------------------------------------------------------------------------
//
// `big_data custom_sql`: runs an SQL query for the current project, prints
// the platform's answer as JSON and, unless --no_download, downloads the
// export the answer links to or else writes its rows to a local CSV file.
// The link is looked for outside the rows only (a column of URLs is data),
// and a query without rows succeeds without a file.
//
// Example:
//
//   CustomSQLOptions options{.env = env, .sql_content = "select 1"};
//   RunCustomSQL(ctx, options);   // {"columns":[..],..,"file_path":"/tmp/custom_sql_20260624_153000.csv",..}

#ifndef ORVEL_CLI_COMMANDS_BIG_DATA_CUSTOM_SQL_COMMAND_H_
#define ORVEL_CLI_COMMANDS_BIG_DATA_CUSTOM_SQL_COMMAND_H_

#include <string>

#include "orvel-cli/commands/big_data/command_env.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::commands::big_data {

struct CustomSQLOptions {
  CommandEnv env{};
  std::string sql_content{};
  int limit = 2000;
  int use_engine = 0;
  std::string output_dir = "/tmp";
  bool no_download = false;
};

// Errors before the configuration is read: "--sql_content 必填",
// "--limit 必须在 1 到 100000 之间".
platform::Status RunCustomSQL(const platform::cancel::Context& ctx, CustomSQLOptions& options);

}  // namespace orvel::commands::big_data

#endif  // ORVEL_CLI_COMMANDS_BIG_DATA_CUSTOM_SQL_COMMAND_H_
