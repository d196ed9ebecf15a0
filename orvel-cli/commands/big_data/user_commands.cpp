/*
 * Implements the two user-insight commands, which post through the analytics client's poster with
 * the kAnswerLimit cap and print JSON. RunUserList may post once for each of several fields and
 * joins the answers into one object keyed by field name. RunUserPropList posts a single request
 * and passes its answer on, with token-bearing strings masked. Both check their required value
 * before loading the client.
 */
#include "orvel-cli/commands/big_data/user_commands.h"

#include <map>

#include <nlohmann/json.hpp>

#include "orvel-cli/auth/shown_text.h"
#include "orvel-cli/big_data/client.h"
#include "orvel-cli/big_data/json_text.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::commands::big_data {
namespace {

using platform::text::Trimmed;

// The single search value becomes a one-element array. Because ordered_json keeps insertion order,
// the keys are sent in the order written here. Paging and the count limit come straight from the
// options.
nlohmann::ordered_json SearchUserInfoRequest(const std::string& field, const std::string& value, int time_zone,
                                             const UserListOptions& options) {
  nlohmann::ordered_json model;
  model["field_name"] = field;
  model["field_type"] = "文本";
  model["field_kind"] = 2;
  model["interval_type"] = 11;
  model["values"] = nlohmann::ordered_json::array({value});
  nlohmann::ordered_json body;
  body["indicator_conf_models"] = std::move(model);
  body["time_zone"] = time_zone;
  body["query_count_limit"] = options.query_count_limit;
  body["paging_param"] = {{"page", options.page}, {"size", options.size}};
  return body;
}

}  // namespace

platform::Status RunUserList(const platform::cancel::Context& ctx, UserListOptions& options) {
  // The flag wins over the positional value. Only the first positional value is read, and only
  // when the flag is blank after trimming.
  std::string value = Trimmed(options.field_value);
  if (value.empty() && !options.args.empty()) value = Trimmed(options.args[0]);
  if (value.empty()) return platform::Error("请传 field_value 参数或 positional 查询值");
  auto loaded = options.env.Load();
  if (!loaded.ok()) return loaded.error();
  const int time_zone = DataTimeZone(options.time_zone, loaded->env);
  std::vector<std::string> fields;
  if (const std::string field = Trimmed(options.field_name); !field.empty()) {
    fields = {field};
  } else {
    // The three id fields are searched in this order. The first failure returns an error prefixed
    // with the field name, and no partial output is printed.
    fields = {"st_role_id", "st_user_id", "st_distinct_id"};
  }
  // std::map sorts the keys, so the output lists st_distinct_id, st_role_id, st_user_id, not the
  // order they were searched in.
  std::map<std::string, std::string> results;
  for (const std::string& field : fields) {
    auto data = loaded->client->poster().PostData(ctx, "/orvel_cli/user_insight/user/list",
                                                  SearchUserInfoRequest(field, value, time_zone, options),
                                                  orvel::big_data::kAnswerLimit);
    if (!data.ok()) return platform::Wrap(field, data.error());
    // An answer that cannot be compacted prints as null under its field.
    results[field] = platform::json::Compact(*data, /*escape_html=*/true).value_or("null");
  }
  std::string out = "{";
  for (const auto& [field, data] : results) {
    // Size 1 means only "{" has been written, so a comma goes before every entry except the first.
    if (out.size() > 1) out += ',';
    orvel::big_data::AppendJSONString(&out, field);
    out += ':' + data;
  }
  out += '}';
  return orvel::big_data::WriteJSONOutput(options.env.Out(), orvel::auth::ShownJSON(out));
}

platform::Status RunUserPropList(const platform::cancel::Context& ctx, UserPropListOptions& options) {
  const std::string user = Trimmed(options.st_user_id);
  if (user.empty()) return platform::Error("--st_user_id 必填");
  auto loaded = options.env.Load();
  if (!loaded.ok()) return loaded.error();
  nlohmann::ordered_json body;
  body["search_type"] = 1;
  body["st_user_id"] = user;
  body["time_zone"] = DataTimeZone(options.time_zone, loaded->env);
  auto data = loaded->client->poster().PostData(ctx, "/orvel_cli/user_insight/user_prop/list", body,
                                                orvel::big_data::kAnswerLimit);
  // Unlike RunUserList, this error is returned without a field prefix.
  if (!data.ok()) return data.error();
  // Passed on as the platform wrote it, but for the strings that hold a token.
  return orvel::big_data::WriteJSONOutput(options.env.Out(), orvel::auth::MaskedJSON(*data));
}

}  // namespace orvel::commands::big_data
