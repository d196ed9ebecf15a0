/*
 * Turns a skill file's text into its catalogue entry, and reads the catalogue's JSON text back
 * into entries. ParseMetadata finds the front matter with FindFrontMatter and decodes it with
 * DecodeFrontMatter into a FrontMatter. It then applies the entry's rules: trimming,
 * NormalizeSkillName on a front-matter name, and AllowedTools and MetadataPairs for the two
 * free-form fields. DecodeCatalogue parses a JSON array and turns each object into an entry with
 * DecodeEntry, stopping at the first field of the wrong type.
 */
#include "kelvar/middleware/skill_tool/metadata.h"

#include <optional>
#include <utility>

#include <yaml-cpp/yaml.h>
#include <nlohmann/json.hpp>

#include "platform/fs/path.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::skill_tool {
namespace {

using platform::text::Trimmed;

// The front matter as decoded, before the entry's own rules apply.
struct FrontMatter {
  std::string name, display_name, description, license, compatibility;
  // Kept as raw nodes because both fields accept more than one shape; AllowedTools and
  // MetadataPairs read them later.
  YAML::Node allowed_tools;
  YAML::Node metadata;
  bool deprecated = false;
};

// The text of a YAML value: scalars as written, null as "", lists and
// mappings in YAML's flow form.
std::string YamlText(const YAML::Node& node) {
  // Flow form renders a list as one line such as [a, b], so nested metadata values still become a
  // single text.
  if (!node.IsDefined() || node.IsNull()) return "";
  if (node.IsScalar()) return node.Scalar();
  YAML::Emitter out;
  out << YAML::Flow << node;
  return out.c_str();
}

// A scalar field; a list or mapping where text belongs makes the whole front
// matter undecodable, as a typed decoder would.
bool ReadText(const YAML::Node& doc, const char* key, std::string* out) {
  YAML::Node node = doc[key];
  // Absent and null fields leave *out untouched, so the FrontMatter default (empty) stays.
  if (!node.IsDefined() || node.IsNull()) return true;
  if (!node.IsScalar()) return false;
  *out = node.Scalar();
  return true;
}

std::optional<FrontMatter> DecodeFrontMatter(const std::string& yaml) {
  try {
    YAML::Node doc = YAML::Load(yaml);
    FrontMatter fm;
    // An empty front matter decodes to an all-default FrontMatter rather than failing; any other
    // non-mapping document fails.
    if (!doc.IsDefined() || doc.IsNull()) return fm;
    if (!doc.IsMap()) return std::nullopt;
    if (!ReadText(doc, "name", &fm.name) || !ReadText(doc, "display_name", &fm.display_name) ||
        !ReadText(doc, "description", &fm.description) || !ReadText(doc, "license", &fm.license) ||
        !ReadText(doc, "compatibility", &fm.compatibility)) {
      return std::nullopt;
    }
    fm.allowed_tools = doc["allowed-tools"];
    fm.metadata = doc["metadata"];
    // metadata may be absent or null but otherwise must be a mapping. allowed-tools is not checked
    // here, because AllowedTools itself ignores shapes it cannot use.
    if (fm.metadata.IsDefined() && !fm.metadata.IsNull() && !fm.metadata.IsMap()) return std::nullopt;
    if (YAML::Node deprecated = doc["deprecated"]; deprecated.IsDefined() && !deprecated.IsNull()) {
      fm.deprecated = deprecated.as<bool>();  // a word that is not a boolean throws
    }
    return fm;
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

// The YAML between "---\n" at the very start and the first "\n---\n".
std::optional<std::string> FindFrontMatter(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // Each CRLF is reduced to LF first so the markers match in CRLF files; a lone CR is kept.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  constexpr std::string_view kOpen = "---\n";
  if (text.compare(0, kOpen.size(), kOpen) != 0) return std::nullopt;
  // The search starts at index 3, the opening marker's own line feed, so the closing "\n---\n" may
  // share it. In "---\n---\n" it is found at 3, which is below 4, giving an empty front matter.
  // For "---\nname: x\n---\n" it is found at 11, and substr(4, 7) gives "name: x".
  size_t close = text.find("\n---\n", kOpen.size() - 1);
  if (close == std::string::npos) return std::nullopt;
  if (close < kOpen.size()) return std::string();  // "---\n---\n": an empty front matter
  return text.substr(kOpen.size(), close - kOpen.size());
}

std::vector<std::string> AllowedTools(const YAML::Node& node) {
  std::vector<std::string> tools;
  if (!node.IsDefined() || node.IsNull()) return tools;
  if (node.IsSequence()) {
    for (const YAML::Node& item : node) {
      std::string text = Trimmed(YamlText(item));
      if (!text.empty()) tools.push_back(std::move(text));
    }
    return tools;
  }
  if (!node.IsScalar()) return tools;
  std::string current;
  // Appending "," flushes the last word. Commas and whitespace both separate, so "a, b  c" gives
  // a, b and c, and the empty pieces between adjacent separators are dropped.
  for (char c : node.Scalar() + ",") {
    if (c == ',' || c == ' ' || c == '\t' || c == '\n') {
      std::string text = Trimmed(current);
      if (!text.empty()) tools.push_back(std::move(text));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return tools;
}

std::map<std::string, std::string> MetadataPairs(const YAML::Node& node) {
  std::map<std::string, std::string> pairs;
  if (!node.IsDefined() || !node.IsMap()) return pairs;
  // Keys and values are trimmed and blank keys are skipped. A key that trims to an existing one
  // overwrites it, and std::map keeps the result sorted by key.
  for (const auto& entry : node) {
    std::string key = Trimmed(YamlText(entry.first));
    if (key.empty()) continue;
    pairs[key] = Trimmed(YamlText(entry.second));
  }
  return pairs;
}

}  // namespace

std::string NormalizeSkillName(std::string_view text) {
  std::string name = Trimmed(text);
  // The ".md" check is case-sensitive. "notes.final.md" loses ".md" and then ".final".
  // "Mixed.Case.MD" keeps ".MD" here and loses only it at the extension step, giving "Mixed.Case".
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".md") == 0) name.resize(name.size() - 3);
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // Only a dot after the last slash counts, so "a.b/c" is kept whole, while a leading dot as in
  // ".git" cuts the name to empty.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  return Trimmed(name);
}

Metadata ParseMetadata(std::string_view text, std::string_view logical_name) {
  Metadata m;
  m.name = std::string(logical_name);
  m.display_name = m.name;
  std::optional<std::string> yaml = FindFrontMatter(text);
  if (!yaml) return m;
  std::optional<FrontMatter> fm = DecodeFrontMatter(*yaml);
  if (!fm) return m;
  // A front-matter name replaces the logical name and is normalised the same way, so "beta.md"
  // becomes "beta". display_name then falls back to this final name.
  if (!fm->name.empty()) m.name = NormalizeSkillName(fm->name);
  m.display_name = Trimmed(fm->display_name);
  if (m.display_name.empty()) m.display_name = m.name;
  m.description = Trimmed(fm->description);
  m.license = Trimmed(fm->license);
  m.compatibility = Trimmed(fm->compatibility);
  m.allowed_tools = AllowedTools(fm->allowed_tools);
  m.metadata = MetadataPairs(fm->metadata);
  m.deprecated = fm->deprecated;
  return m;
}

std::string RelativeSkillPath(std::string_view base, std::string_view target) {
  auto rel = platform::fs::Rel(base, target);
  return rel.ok() ? *rel : std::string(target);
}

namespace {

// Builds the JSON reader's cannot-unmarshal error, naming the field as "Metadata.<field>" along
// with the type found.
platform::Error Mismatch(const nlohmann::json& got, std::string_view field, std::string_view want) {
  return platform::json::CannotUnmarshalField(platform::json::TypeName(got), "Metadata." + std::string(field), want);
}

platform::Status ReadEntryText(const nlohmann::json& entry, const char* key, std::string* out) {
  auto it = entry.find(key);
  // Absent and null keep the member's default; any other non-string is a type error.
  if (it == entry.end() || it->is_null()) return platform::OkStatus();
  if (!it->is_string()) return Mismatch(*it, key, "string");
  *out = it->get<std::string>();
  return platform::OkStatus();
}

platform::Status ReadEntryFlag(const nlohmann::json& entry, const char* key, bool* out) {
  auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return platform::OkStatus();
  if (!it->is_boolean()) return Mismatch(*it, key, "bool");
  *out = it->get<bool>();
  return platform::OkStatus();
}

platform::Result<Metadata> DecodeEntry(const nlohmann::json& entry) {
  // Keys other than those read below are ignored. The first wrongly typed member stops decoding
  // with its error.
  if (!entry.is_object()) return Mismatch(entry, "", "skill_tool.Metadata");
  Metadata m;
  PLATFORM_RETURN_IF_ERROR(ReadEntryText(entry, "name", &m.name));
  PLATFORM_RETURN_IF_ERROR(ReadEntryText(entry, "display_name", &m.display_name));
  PLATFORM_RETURN_IF_ERROR(ReadEntryText(entry, "description", &m.description));
  PLATFORM_RETURN_IF_ERROR(ReadEntryText(entry, "path", &m.path));
  PLATFORM_RETURN_IF_ERROR(ReadEntryText(entry, "source", &m.source));
  PLATFORM_RETURN_IF_ERROR(ReadEntryText(entry, "license", &m.license));
  PLATFORM_RETURN_IF_ERROR(ReadEntryText(entry, "compatibility", &m.compatibility));
  PLATFORM_RETURN_IF_ERROR(ReadEntryFlag(entry, "overrides", &m.overrides));
  PLATFORM_RETURN_IF_ERROR(ReadEntryFlag(entry, "deprecated", &m.deprecated));
  if (auto it = entry.find("allowed_tools"); it != entry.end() && !it->is_null()) {
    // Every element must be a string; one non-string fails the whole entry rather than being
    // skipped.
    if (!it->is_array()) return Mismatch(*it, "allowed_tools", "[]string");
    for (const auto& tool : *it) {
      if (!tool.is_string()) return Mismatch(tool, "allowed_tools", "string");
      m.allowed_tools.push_back(tool.get<std::string>());
    }
  }
  if (auto it = entry.find("metadata"); it != entry.end() && !it->is_null()) {
    if (!it->is_object()) return Mismatch(*it, "metadata", "map[string]string");
    for (const auto& [key, value] : it->items()) {
      if (!value.is_string()) return Mismatch(value, "metadata", "string");
      m.metadata[key] = value.get<std::string>();
    }
  }
  return m;
}

}  // namespace

platform::Result<std::vector<Metadata>> DecodeCatalogue(std::string_view text) {
  auto parsed = platform::json::Parse(text);
  if (!parsed.ok()) return parsed.error();
  if (!parsed->is_array()) {
    return platform::json::CannotUnmarshal(platform::json::TypeName(*parsed), "value of type []Metadata");
  }
  std::vector<Metadata> catalogue;
  // One bad entry fails the whole catalogue, and no partial list is returned.
  for (const auto& entry : *parsed) {
    auto m = DecodeEntry(entry);
    if (!m.ok()) return m.error();
    catalogue.push_back(std::move(*m));
  }
  return catalogue;
}

}  // namespace kelvar::middleware::skill_tool
