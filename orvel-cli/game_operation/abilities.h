// -----------------------------------------------------------------------------
// File: abilities.h
// -----------------------------------------------------------------------------
//
// Game-operation abilities: server-side functions of a project, each with a
// code, typed parameters and typed return fields. This file holds their
// records, the JSON specification a coding agent reads for one ability (a
// JSON schema of its parameters and returns), and the Markdown and
// JSON-lines renderings of a list.
//
// Example:
//
//   auto list = game_operation::ParseOpenAPIList(raw_data);
//   if (!list.ok()) return list.error();        // "解析 open_api/list 响应失败: ..."
//   out << game_operation::AbilitySpecJson(list->items[0], /*indent=*/true);
//
// Pure functions; thread-safe.

#ifndef ORVEL_CLI_GAME_OPERATION_ABILITIES_H_
#define ORVEL_CLI_GAME_OPERATION_ABILITIES_H_

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "orvel-cli/skill/known_section.h"
#include "platform/result.h"

namespace orvel::game_operation {

inline constexpr std::string_view kKnownAbilityMarker = "# 已知能力";
// The marker that skill files of earlier versions carry.
inline constexpr std::string_view kLegacyAbilityMarker = "# 已知开放接口";

// A parameter or a return field.
struct OpenAPIField {
  std::string code{};
  std::string name{};
  std::string data_type{};
  std::string remark{};
};

struct OpenAPIMeta {
  std::string code{};
  std::string name{};
  std::string description{};
  int32_t return_type = 0;  // 0 plain request, 1 one record, 2 several records
  std::vector<OpenAPIField> params{};
  std::vector<OpenAPIField> return_fields{};
};

struct OpenAPIListData {
  std::vector<OpenAPIMeta> items{};
  int32_t total = 0;
};

// The `data` of open_api/list. Error: "解析 open_api/list 响应失败: <cause>".
platform::Result<OpenAPIListData> ParseOpenAPIList(std::string_view raw);

// The records as the cache stores them (members in declaration order).
nlohmann::ordered_json MetaToJson(const OpenAPIMeta& meta);

// The JSON type word for a platform data type ("Long" gives "integer").
std::string JSONTypeOf(std::string_view data_type);

// The ability's specification: code, description, name, params_schema,
// return_type {code, name}, returns_schema; every object's keys in byte
// order; "<", ">", "&" escaped.
std::string AbilitySpecJson(const OpenAPIMeta& meta, bool indent);

// The abilities sorted by name, then code (byte order, untrimmed).
std::vector<OpenAPIMeta> SortedAbilities(std::vector<OpenAPIMeta> items);

// The "# 已知能力" section: the context lines, then one "## <title>" block
// with the indented specification per ability, or "> 无能力数据".
std::string RenderAbilitiesMarkdown(const skill::RenderContext& ctx, std::string_view updated_at,
                                    const std::vector<OpenAPIMeta>& items);

// One compact specification per line, in the Markdown's order.
platform::Status WriteAbilityLines(std::ostream& out, const std::vector<OpenAPIMeta>& items);

}  // namespace orvel::game_operation

#endif  // ORVEL_CLI_GAME_OPERATION_ABILITIES_H_
