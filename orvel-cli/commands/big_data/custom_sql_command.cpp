/*
 * Runs the custom SQL command: checks the flags, loads the client, queries, then stores the
 * result. A link in the answer is downloaded; otherwise, when there are rows, they are written to
 * a CSV file. The answer is always printed, with any link and file path added.
 */
#include "orvel-cli/commands/big_data/custom_sql_command.h"

#include "orvel-cli/big_data/custom_sql.h"
#include "platform/text/utf8.h"

namespace orvel::commands::big_data {

platform::Status RunCustomSQL(const platform::cancel::Context& ctx, CustomSQLOptions& options) {
  const std::string sql(platform::text::TrimSpace(options.sql_content));
  if (sql.empty()) return platform::Error("--sql_content 必填");
  // Both limits are allowed, so 1 and 100000 pass, while 0 and 100001 are rejected. Both checks
  // run before Load, so a bad flag never needs a signed-in client.
  if (options.limit < 1 || options.limit > orvel::big_data::kCustomSQLMaxLimit) {
    return platform::Error("--limit 必须在 1 到 " + std::to_string(orvel::big_data::kCustomSQLMaxLimit) + " 之间");
  }
  auto loaded = options.env.Load();
  if (!loaded.ok()) return loaded.error();
  auto answer = orvel::big_data::SearchCustomSQL(*loaded->client, ctx, sql, options.limit, options.use_engine);
  if (!answer.ok()) return answer.error();
  std::string url;
  std::string path;
  if (!options.no_download) {
    // Only the part of the answer outside the rows is searched, so a URL column in the rows never
    // triggers a download.
    url = orvel::big_data::FindCustomSQLDownloadURL(*answer);
    if (!url.empty()) {
      // The "custom_sql" prefix and the link's last segment make the name, so a link ending
      // "/x/result.csv" is saved as custom_sql_result.csv.
      auto stored = options.env.cdn->DownloadToDir(ctx, url, options.output_dir, "custom_sql");
      if (!stored.ok()) return stored.error();
      path = *stored;
    } else if (orvel::big_data::HasCustomSQLRows(*answer)) {
      // A query without rows succeeded: the answer says so, and no file is
      // made for it (the guides read "no file_path" as "no rows").
      auto stored =
          orvel::big_data::SaveCustomSQLItemsToDir(*answer, options.output_dir, "custom_sql", options.env.now());
      if (!stored.ok()) return stored.error();
      path = *stored;
    }
  }
  // With no_download, or with no link and no rows, url and path stay empty and neither
  // download_url nor file_path is printed.
  return orvel::big_data::WriteCustomSQLOutput(options.env.Out(), *answer, url, path);
}

}  // namespace orvel::commands::big_data
