/*
 * Reads an open_api/list answer into ability metadata, turns each ability into a JSON spec with
 * schemas for its params and return fields, and renders sorted lists as Markdown or as one JSON
 * line per ability. Parsing runs from ParseOpenAPIList through ReadMeta and ReadFields down to
 * ReadField. Spec is built from Properties, FieldSchema and ReturnsSchema. Text that is output
 * passes through ShownJSON, and headings through MaskedRaw.
 */
#include "orvel-cli/game_operation/abilities.h"

#include <algorithm>
#include <ostream>

#include <nlohmann/json.hpp>

#include "orvel-cli/auth/shown_text.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::game_operation {
namespace {

using platform::Error;
using platform::Result;
using platform::json::ObjectReader;

using platform::text::Trimmed;

// The first Get that fails ends the read, so one bad field fails the whole list it belongs to.
Result<OpenAPIField> ReadField(const nlohmann::json& j) {
  auto r = ObjectReader::Make(j, "gameoperation.OpenAPIParam");
  if (!r.ok()) return r.error();
  OpenAPIField f;
  PLATFORM_RETURN_IF_ERROR(r->Get("code", &f.code));
  PLATFORM_RETURN_IF_ERROR(r->Get("name", &f.name));
  PLATFORM_RETURN_IF_ERROR(r->Get("data_type", &f.data_type));
  PLATFORM_RETURN_IF_ERROR(r->Get("remark", &f.remark));
  return f;
}

Result<std::vector<OpenAPIField>> ReadFields(const ObjectReader& r, std::string_view key) {
  std::vector<OpenAPIField> out;
  const nlohmann::json* list = r.Find(key);
  // An absent list gives an empty vector; a present value that is not an array is a type error.
  if (list == nullptr) return out;
  if (!list->is_array()) return r.TypeError(key, *list, "[]gameoperation.OpenAPIParam");
  for (const auto& item : *list) {
    auto f = ReadField(item);
    if (!f.ok()) return f.error();
    out.push_back(std::move(*f));
  }
  return out;
}

Result<OpenAPIMeta> ReadMeta(const nlohmann::json& j) {
  auto r = ObjectReader::Make(j, "gameoperation.OpenAPIMeta");
  if (!r.ok()) return r.error();
  OpenAPIMeta m;
  PLATFORM_RETURN_IF_ERROR(r->Get("code", &m.code));
  PLATFORM_RETURN_IF_ERROR(r->Get("name", &m.name));
  PLATFORM_RETURN_IF_ERROR(r->Get("description", &m.description));
  // Read through a local int and then assigned to the field.
  int return_type = 0;
  PLATFORM_RETURN_IF_ERROR(r->Get("return_type", &return_type));
  m.return_type = return_type;
  auto params = ReadFields(*r, "params");
  if (!params.ok()) return params.error();
  m.params = std::move(*params);
  auto returns = ReadFields(*r, "return_fields");
  if (!returns.ok()) return returns.error();
  m.return_fields = std::move(*returns);
  return m;
}

nlohmann::ordered_json FieldToJson(const OpenAPIField& f) {
  nlohmann::ordered_json j;
  j["code"] = f.code;
  j["name"] = f.name;
  j["data_type"] = f.data_type;
  j["remark"] = f.remark;
  return j;
}

nlohmann::json FieldSchema(const OpenAPIField& f) {
  // The type is mapped by JSONTypeOf, and the trimmed original data_type is kept under "x-orvel".
  // A title and a description are added only when they are not blank.
  nlohmann::json s = {{"type", JSONTypeOf(f.data_type)}, {"x-orvel", {{"data_type", Trimmed(f.data_type)}}}};
  if (std::string title = Trimmed(f.name); !title.empty()) s["title"] = title;
  if (std::string remark = Trimmed(f.remark); !remark.empty()) s["description"] = remark;
  return s;
}

nlohmann::json Properties(const std::vector<OpenAPIField>& fields) {
  nlohmann::json props = nlohmann::json::object();
  for (const OpenAPIField& f : fields) {
    std::string code = Trimmed(f.code);
    // Fields with a blank code are dropped, and a later field with the same code replaces an
    // earlier one.
    if (!code.empty()) props[code] = FieldSchema(f);
  }
  return props;
}

std::string ReturnTypeName(int32_t t) {
  switch (t) {
    case 0: return "纯请求";
    case 1: return "单条数据";
    case 2: return "多条数据";
    default: return "未知";
  }
}

nlohmann::json ReturnsSchema(const OpenAPIMeta& m) {
  nlohmann::json props = Properties(m.return_fields);
  // A return_type of 1 gives an object and 2 gives an array of objects. Any other value, 0 or
  // unknown, gives an object with a note that the real answer decides.
  if (m.return_type == 1) return {{"properties", props}, {"type", "object"}};
  if (m.return_type == 2) return {{"items", {{"properties", props}, {"type", "object"}}}, {"type", "array"}};
  return {{"description", "纯请求接口可能只返回执行结果；以实际响应为准。"}, {"properties", props}, {"type", "object"}};
}

// "required" is always empty. nlohmann::json keeps object keys in a sorted map, so the written
// order is alphabetical, not the order listed here.
nlohmann::json Spec(const OpenAPIMeta& m) {
  return {{"code", Trimmed(m.code)},
          {"name", Trimmed(m.name)},
          {"description", Trimmed(m.description)},
          {"return_type", {{"code", m.return_type}, {"name", ReturnTypeName(m.return_type)}}},
          {"params_schema",
           {{"properties", Properties(m.params)}, {"required", nlohmann::json::array()}, {"type", "object"}}},
          {"returns_schema", ReturnsSchema(m)}};
}

// Masked before its breaks become blanks: a token split across lines is
// found only while the break is there.
std::string HeadingText(const OpenAPIMeta& m) {
  // When the masked name is blank, the code is used unmasked. Line breaks become blanks only after
  // masking, and the final Trimmed removes the blanks this leaves at either end.
  std::string title = Trimmed(orvel::auth::MaskedRaw(m.name));
  if (title.empty()) title = m.code;
  std::replace(title.begin(), title.end(), '\r', ' ');
  std::replace(title.begin(), title.end(), '\n', ' ');
  return Trimmed(title);
}

}  // namespace

Result<OpenAPIListData> ParseOpenAPIList(std::string_view raw) {
  // Every failure gets the same context, so a caller sees which answer could not be read.
  auto fail = [](const Error& e) { return platform::Wrap("解析 open_api/list 响应失败", e); };
  auto doc = platform::json::Parse(raw);
  if (!doc.ok()) return fail(doc.error());
  auto r = ObjectReader::Make(*doc, "gameoperation.OpenAPIListData");
  if (!r.ok()) return fail(r.error());
  OpenAPIListData out;
  int total = 0;
  if (auto st = r->Get("total", &total); !st.ok()) return fail(st.error());
  out.total = total;
  // When "items" is absent the list stays empty; a value that is not an array is a type error.
  if (const nlohmann::json* items = r->Find("items")) {
    if (!items->is_array()) return fail(r->TypeError("items", *items, "[]gameoperation.OpenAPIMeta"));
    for (const auto& item : *items) {
      auto m = ReadMeta(item);
      if (!m.ok()) return fail(m.error());
      out.items.push_back(std::move(*m));
    }
  }
  return out;
}

// ordered_json keeps insertion order. Unlike Spec, the strings are written as stored, without
// trimming.
nlohmann::ordered_json MetaToJson(const OpenAPIMeta& m) {
  nlohmann::ordered_json j;
  j["code"] = m.code;
  j["name"] = m.name;
  j["description"] = m.description;
  j["return_type"] = m.return_type;
  j["params"] = nlohmann::ordered_json::array();
  for (const auto& f : m.params) j["params"].push_back(FieldToJson(f));
  j["return_fields"] = nlohmann::ordered_json::array();
  for (const auto& f : m.return_fields) j["return_fields"].push_back(FieldToJson(f));
  return j;
}

// For example, " Int64 " becomes "int64" and then "integer". Any unlisted or empty type becomes
// "string".
std::string JSONTypeOf(std::string_view data_type) {
  std::string t = platform::text::AsciiLower(Trimmed(data_type));
  if (t == "int" || t == "long" || t == "int32" || t == "int64" || t == "integer") return "integer";
  if (t == "bool" || t == "boolean") return "boolean";
  if (t == "float" || t == "double" || t == "number" || t == "decimal") return "number";
  if (t == "list" || t == "array") return "array";
  if (t == "map" || t == "json" || t == "object") return "object";
  return "string";
}

std::string AbilitySpecJson(const OpenAPIMeta& meta, bool indent) {
  return platform::json::Write(Spec(meta), platform::json::WriteOptions{.indent = indent});
}

std::vector<OpenAPIMeta> SortedAbilities(std::vector<OpenAPIMeta> items) {
  // Sorts by name and then by code, comparing bytes. Entries equal in both keep their input order
  // because the sort is stable.
  std::stable_sort(items.begin(), items.end(), [](const OpenAPIMeta& a, const OpenAPIMeta& b) {
    return a.name != b.name ? a.name < b.name : a.code < b.code;
  });
  return items;
}

std::string RenderAbilitiesMarkdown(const skill::RenderContext& ctx, std::string_view updated_at,
                                    const std::vector<OpenAPIMeta>& items) {
  // An empty list still produces the marker and the context lines before its note.
  std::string out = std::string(kKnownAbilityMarker) + "\n\n" + skill::RenderContextLines(ctx, updated_at) + "\n";
  if (items.empty()) return out + "> 无能力数据\n";
  for (const OpenAPIMeta& m : SortedAbilities(items)) {
    // The indented spec passes through ShownJSON before it goes into the code block.
    out += "## " + HeadingText(m) + "\n\n```json\n" + orvel::auth::ShownJSON(AbilitySpecJson(m, true)) + "\n```\n\n";
  }
  return out;
}

platform::Status WriteAbilityLines(std::ostream& out, const std::vector<OpenAPIMeta>& items) {
  for (const OpenAPIMeta& m : SortedAbilities(items)) {
    // Writes one compact spec per line. The stream is checked after each line, so a failure names
    // the ability being written.
    out << orvel::auth::ShownJSON(AbilitySpecJson(m, false)) << "\n";
    if (!out) return Error("write ability " + m.code + ": output stream failed");
  }
  return platform::OkStatus();
}

}  // namespace orvel::game_operation
