/*
 * Builds a plugin manifest that exposes the client's runnable commands as tools, and writes it as
 * JSON. CollectTools walks the command tree depth first from the root, drops hidden commands and
 * turns each runnable one into a tool with BuildTool, which takes its inputs from CollectFlags.
 * The per-command Rules table and the global HiddenFlags set decide what is hidden, required or
 * appended. BuildManifest sorts the tools by name and wraps them in fixed plugin fields, and
 * WriteManifest serializes the result.
 */
#include "orvel-cli/plugin_manifest/manifest.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "platform/json/json.h"
#include "platform/text/join.h"
#include "platform/text/utf8.h"

namespace orvel::plugin_manifest {
namespace {

using command::Command;
using command::Flag;
using nlohmann::ordered_json;

// Overrides for one command. `hidden` hides it and every command below it, append_flags go sorted
// into exec.append, and `background` sets exec.background. hidden_flags and required_flags name
// flags by their dashed names.
struct Rule {
  bool hidden = false;
  std::vector<std::string> append_flags{};
  bool background = false;
  std::vector<std::string> hidden_flags{};
  std::vector<std::string> required_flags{};
};

// Keyed by the command path below the root, names joined by one blank.
const std::map<std::string, Rule>& Rules() {
  static const std::map<std::string, Rule> rules = {
      {"path", {.hidden = true}},
      {"skill", {.hidden = true}},
      {"version", {.hidden = true}},
      {"auth refresh", {.hidden = true}},
      {"big_data update", {.hidden = true}},
      {"big_data info", {.hidden = true}},
      {"big_data metadata", {}},
      {"game_operation call_func", {}},
      {"auth login",
       {.append_flags = {"--no-browser"}, .background = true, .hidden_flags = {"listen-host", "no-browser", "config"}}},
      {"auth status", {.hidden_flags = {"config"}}},
      {"auth logout", {.hidden_flags = {"config"}}},
      {"big_data chart_data", {.required_flags = {"id"}}},
      {"big_data custom_sql", {.required_flags = {"sql_content"}}},
      {"big_data dashboard_data", {.required_flags = {"id"}}},
      {"big_data user_prop_list", {.required_flags = {"st_user_id"}}},
      {"big_data update_skill", {.hidden_flags = {"global"}}},
      {"game_operation api_list", {.append_flags = {"--md"}, .hidden_flags = {"md", "jsonl"}}},
      {"game_operation update_skill", {.hidden_flags = {"global"}}},
  };
  return rules;
}

// Flags no tool ever exposes as an input.
const std::set<std::string>& HiddenFlags() {
  static const std::set<std::string> names = {"help", "debug", "md", "jsonl", "config"};
  return names;
}

// The key joins the path with blanks, so {"auth", "login"} looks up "auth login". A path without
// an entry gets a default Rule that hides, requires and appends nothing.
const Rule& RuleFor(const std::vector<std::string>& path) {
  static const Rule none;
  auto it = Rules().find(platform::text::Join(path, " "));
  return it == Rules().end() ? none : it->second;
}

// Entries are trimmed, blank ones dropped and duplicates merged.
std::set<std::string> ToSet(const std::vector<std::string>& items) {
  std::set<std::string> out;
  for (const std::string& s : items) {
    std::string t(platform::text::TrimSpace(s));
    if (!t.empty()) out.insert(t);
  }
  return out;
}

bool HideCommand(const std::vector<std::string>& path) {
  if (path.empty()) return false;
  // A command named help or completion is hidden at any depth. Otherwise every prefix is checked,
  // so a hidden "path" also hides anything below it.
  if (path.back() == "help" || path.back() == "completion") return true;
  std::vector<std::string> prefix;
  for (const std::string& name : path) {
    prefix.push_back(name);
    if (RuleFor(prefix).hidden) return true;
  }
  return false;
}

nlohmann::json SchemaField(const Flag& flag) {
  std::string_view type = flag.value->Type();
  nlohmann::json field = nlohmann::json::object();
  static const std::set<std::string_view> integers = {"int",  "int8",  "int16",  "int32",  "int64",
                                                      "uint", "uint8", "uint16", "uint32", "uint64"};
  // Integer kinds map to "integer", bool to "boolean", and the four slice kinds to arrays with an
  // item type. Any other type name, such as "float64" or "duration", becomes "string".
  if (integers.count(type) > 0) {
    field["type"] = "integer";
  } else if (type == "bool") {
    field["type"] = "boolean";
  } else if (type == "intSlice" || type == "int32Slice") {
    field["type"] = "array";
    field["items"] = {{"type", "integer"}};
  } else if (type == "stringSlice" || type == "stringArray") {
    field["type"] = "array";
    field["items"] = {{"type", "string"}};
  } else {
    field["type"] = "string";
  }
  return field;
}

// A field in declaration order: type, description, items.
ordered_json OrderedField(const Flag& flag) {
  // nlohmann::json keeps object keys sorted, so the fields are copied into an ordered_json to fix
  // the order as type, description, items. An empty usage adds no description.
  nlohmann::json raw = SchemaField(flag);
  ordered_json out;
  out["type"] = raw["type"];
  if (!flag.usage.empty()) out["description"] = flag.usage;
  if (raw.contains("items")) out["items"] = ordered_json{{"type", raw["items"]["type"]}};
  return out;
}

// One flag as a tool input: its underscored name, its schema field, how to pass it back on the
// command line, and whether it is required.
struct ExportFlag {
  std::string name;  // input name
  ordered_json schema;
  ordered_json exec;
  bool required = false;
};

std::vector<ExportFlag> CollectFlags(const Command& cmd, const std::vector<std::string>& path) {
  const Rule& rule = RuleFor(path);
  const std::set<std::string> hidden = ToSet(rule.hidden_flags);
  const std::set<std::string> required = ToSet(rule.required_flags);
  // Inherited flags come first and local ones after, so on a name clash the inherited flag wins.
  std::vector<Flag*> flags = cmd.InheritedFlags();
  for (Flag* f : cmd.LocalFlags()) flags.push_back(f);
  std::vector<ExportFlag> out;
  std::set<std::string> taken;
  for (const Flag* f : flags) {
    if (HiddenFlags().count(f->name) > 0 || hidden.count(f->name) > 0) continue;
    std::string input = f->name;
    // Dashes become underscores, so "listen-host" becomes input "listen_host", and exec.flag keeps
    // "--listen-host" for the command line. Flags "a-b" and "a_b" would share one input name, and
    // only the first is kept.
    std::replace(input.begin(), input.end(), '-', '_');
    if (!taken.insert(input).second) continue;
    ordered_json exec;
    exec["arg"] = input;
    if (f->name.find('-') != std::string::npos) exec["flag"] = "--" + f->name;
    if (f->IsBool()) exec["bool"] = true;
    // A flag is required when its usage text contains the marker string or the rule lists it.
    bool must = f->usage.find("必填") != std::string::npos || required.count(f->name) > 0;
    out.push_back(ExportFlag{input, OrderedField(*f), std::move(exec), must});
  }
  // The comparison is plain string order, so properties, the required list and exec.fields all
  // come out in byte order of the input names.
  std::sort(out.begin(), out.end(), [](const ExportFlag& a, const ExportFlag& b) { return a.name < b.name; });
  return out;
}

std::string Description(const Command& cmd) {
  std::string s(platform::text::TrimSpace(cmd.short_help()));
  return s.empty() ? std::string(platform::text::TrimSpace(cmd.long_help())) : s;
}

ordered_json BuildTool(const Command& cmd, const std::vector<std::string>& path) {
  const Rule& rule = RuleFor(path);
  std::vector<ExportFlag> flags = CollectFlags(cmd, path);
  ordered_json schema;
  schema["type"] = "object";
  // properties is left out for a command without inputs, and required below is left out unless
  // some flag is required.
  if (!flags.empty()) {
    // A map in the manifest: the flags are already in byte order of their names.
    ordered_json props = ordered_json::object();
    for (const ExportFlag& f : flags) props[f.name] = f.schema;
    schema["properties"] = props;
  }
  std::vector<std::string> required;
  for (const ExportFlag& f : flags) {
    if (f.required) required.push_back(f.name);
  }
  if (!required.empty()) schema["required"] = required;

  ordered_json exec;
  // The full path, such as ["auth","login"], goes under exec.subcommand, while the tool name joins
  // the same path with underscores as "auth_login".
  exec["subcommand"] = path;
  std::vector<std::string> append = rule.append_flags;
  std::sort(append.begin(), append.end());
  if (!append.empty()) exec["append"] = append;
  if (rule.background) exec["background"] = true;
  if (!flags.empty()) {
    ordered_json fields = ordered_json::array();
    for (const ExportFlag& f : flags) fields.push_back(f.exec);
    exec["fields"] = fields;
  }
  ordered_json tool;
  tool["name"] = platform::text::Join(path, "_");
  tool["description"] = Description(cmd);
  tool["inputSchema"] = schema;
  tool["exec"] = exec;
  return tool;
}

void CollectTools(const Command& cmd, std::vector<std::string> path, std::vector<ordered_json>* out) {
  // Only the root, which has no parent, adds no name. path is taken by value, so each branch
  // extends its own copy.
  const bool is_root = cmd.parent() == nullptr;
  if (!is_root) {
    path.push_back(cmd.Name());
    if (HideCommand(path)) return;
    // A runnable command yields one tool and its children are not visited; a command that cannot
    // run only recurses.
    if (cmd.Runnable()) {
      out->push_back(BuildTool(cmd, path));
      return;
    }
  }
  for (const Command* child : cmd.Commands()) CollectTools(*child, path, out);
}

}  // namespace

ordered_json BuildManifest(const Command& root) {
  std::vector<ordered_json> tools;
  CollectTools(root, {}, &tools);
  // The walk yields tools in child order, so sorting by name makes the order independent of the
  // tree's layout.
  std::sort(tools.begin(), tools.end(), [](const ordered_json& a, const ordered_json& b) {
    return a["name"].get<std::string>() < b["name"].get<std::string>();
  });
  ordered_json m;
  m["id"] = "orvel";
  m["displayName"] = "Orvel CLI";
  m["version"] = "1.0.0";
  m["origin"] = "builtin";
  m["panel"] = ordered_json{{"kind", "none"}};
  m["capabilities"] = ordered_json::array({"mcp.tools"});
  ordered_json proxy;
  proxy["mode"] = "bypassHosts";
  proxy["hosts"] = ordered_json::array({kBypassHost});
  ordered_json backend;
  backend["kind"] = "exec";
  backend["command"] = "orvel-cli";
  backend["proxy"] = proxy;
  m["backend"] = backend;
  ordered_json mcp;
  mcp["mode"] = "static";
  mcp["namespace"] = "orvel";
  mcp["category"] = "orvel";
  mcp["tools"] = tools;
  m["mcpTools"] = mcp;
  m["config"] = ordered_json{{"kind", "none"}};
  return m;
}

platform::Status WriteManifest(std::ostream& out, const ordered_json& manifest, bool compact) {
  // Indentation is off only when compact is set. The stream is flushed before its state is
  // checked, so a failed write is returned as an error.
  out << platform::json::Write(manifest, platform::json::WriteOptions{.indent = !compact}) << "\n";
  out.flush();
  if (!out) return platform::Error("write plugin manifest: output stream failed");
  return platform::OkStatus();
}

}  // namespace orvel::plugin_manifest
