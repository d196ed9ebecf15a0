/*
 * Decides which codex program to run and how to start it, from the product-home files and the file
 * system. ProviderConfig reads config.json at agents.providers.<provider>, whose "env" and
 * "command" members feed ProviderEnv and LoadInstallState. RecordedCodexBinary reads
 * install-config.json and rejects it as a whole if it is malformed or ambiguous. LoadInstallState
 * tries a "replace" command, then the recorded binary checked by ValidateCodexCandidate running
 * "--help", then a directory search. LaunchForm then turns the chosen CodexCommand into a program
 * and argument list, putting node in front of a ".js" entry point.
 */
#include "lumora-doctor/src/lookup/install_state.h"

#include <sys/stat.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumora-doctor/src/host/product_home.h"
#include "lumora-doctor/src/lookup/exec_lookup.h"
#include "lumora-doctor/src/lookup/path_util.h"
#include "lumora-doctor/src/probing/probe_command.h"
#include "platform/fs/files.h"
#include "platform/json/json.h"

namespace lumora_doctor::lookup {
namespace {

using nlohmann::json;

// The file's JSON, read by the one parser every reader shares (a NUL byte
// and what follows it make a file no configuration, and text the shared
// check takes is taken whole); nullopt when it cannot be read or parsed.
// `text`, when given, gets the file's text.
std::optional<json> ReadJsonFile(const std::string& path, std::string* text = nullptr) {
  auto read = platform::fs::ReadFile(path);
  if (!read.ok()) return std::nullopt;
  platform::Result<json> doc = platform::json::Parse(*read);
  if (!doc.ok()) return std::nullopt;
  // The text is handed over only when parsing succeeded, so a caller never sees text without a
  // document.
  if (text != nullptr) *text = std::move(*read);
  return std::move(*doc);
}

// The members of the JSON object `raw` as written, duplicates kept; none when
// it is no object.
std::vector<platform::json::RawMember> WrittenMembers(std::string_view raw) {
  // Text that does not split as an object yields no members, so it can never count as ambiguous.
  auto members = platform::json::SplitObject(raw);
  return members.ok() ? std::move(*members) : std::vector<platform::json::RawMember>();
}

// Whether install-config.json gives `agents`, or an entry's `binary`,
// `version` or `source`, twice: which of the two values counts would be a
// guess.
bool HasAmbiguousMember(std::string_view text) {
  std::set<std::string> top_seen;
  for (const platform::json::RawMember& top : WrittenMembers(text)) {
    if (top.name != "agents") continue;
    // Only "agents" is tracked here. Two "agents" members in the file return true, as does an
    // entry like {"binary":"a","binary":"b"}.
    if (!top_seen.insert(top.name).second) return true;
    for (const platform::json::RawMember& entry : WrittenMembers(top.raw)) {
      std::set<std::string> entry_seen;
      for (const platform::json::RawMember& field : WrittenMembers(entry.raw)) {
        if (field.name != "binary" && field.name != "version" && field.name != "source") continue;
        if (!entry_seen.insert(field.name).second) return true;
      }
    }
  }
  return false;
}

std::optional<json> ProviderConfig(const std::string& provider) {
  std::optional<json> doc = ReadJsonFile(host::ProductHomeFile("config.json"));
  if (!doc) return std::nullopt;
  const json* node = &*doc;
  // Walks doc["agents"]["providers"][provider]; a missing key or a non-object level at any step
  // gives nullopt.
  for (const std::string& key : {std::string("agents"), std::string("providers"), provider}) {
    if (!node->is_object()) return std::nullopt;
    auto it = node->find(key);
    if (it == node->end()) return std::nullopt;
    node = &*it;
  }
  return *node;
}

std::vector<std::string> StringElements(const json& array, size_t from = 0) {
  std::vector<std::string> out;
  for (size_t i = from; i < array.size(); ++i) {
    // Non-string elements are skipped silently; from = 1 is used to skip argv[0].
    if (array[i].is_string()) out.push_back(array[i].get<std::string>());
  }
  return out;
}

// The `binary` of the codex entry in install-config.json, when the file is
// acceptable as a whole: valid JSON, members of the right types, no member
// given twice where it would be ambiguous, `binary` in every entry.
std::optional<std::string> RecordedCodexBinary() {
  std::string text;
  std::optional<json> doc = ReadJsonFile(host::ProductHomeFile("install-config.json"), &text);
  // The parsed object holds one value per name, so repeated members are visible only in the raw
  // text.
  const bool duplicate = doc && HasAmbiguousMember(text);
  if (!doc || duplicate || !doc->is_object()) return std::nullopt;
  auto agents = doc->find("agents");
  if (agents == doc->end() || agents->is_null()) return std::nullopt;
  if (!agents->is_object()) return std::nullopt;
  std::optional<std::string> codex;
  for (auto& [id, entry] : agents->items()) {
    // Every entry is checked, not just codex, so one malformed entry of any id rejects the whole
    // file.
    if (!entry.is_object()) return std::nullopt;
    auto binary = entry.find("binary");
    if (binary == entry.end() || !binary->is_string()) return std::nullopt;
    for (const char* key : {"version", "source"}) {
      auto member = entry.find(key);
      if (member != entry.end() && !member->is_null() && !member->is_string()) return std::nullopt;
    }
    // Without a "codex" entry, the result is nullopt even for a valid file.
    if (id == "codex") codex = binary->get<std::string>();
  }
  return codex;
}

// Both separators count, so "bin\\codex" is treated as a path and is not searched for.
bool HasSlash(const std::string& text) { return text.find_first_of("/\\") != std::string::npos; }

}  // namespace

EnvMap ProviderEnv(const std::string& provider) {
  EnvMap env;
  std::optional<json> config = ProviderConfig(provider);
  if (!config || !config->is_object()) return env;
  auto members = config->find("env");
  if (members == config->end() || !members->is_object()) return env;
  for (auto& [name, value] : members->items()) {
    // Values that are not strings are dropped rather than converted.
    if (value.is_string()) env[name] = value.get<std::string>();
  }
  return env;
}

std::optional<std::vector<std::string>> ProviderPathDirs(const EnvMap& env) {
  auto it = env.find("PATH");
  // "PATH" is preferred; "Path" is read only when "PATH" is absent.
  if (it == env.end()) it = env.find("Path");
  if (it == env.end()) return std::nullopt;
  // A present but empty value gives an empty list, which finds nothing. That differs from nullopt,
  // which lets callers fall back to the inherited PATH.
  return PathListEntries(it->second);
}

// Links are resolved first, so a "codex" link to cli.js counts as a script.
bool IsJsEntrypoint(const std::string& path) { return EndsWithJs(CanonicalOr(path)); }

std::optional<std::string> FindNodeForCodex() {
  std::optional<std::vector<std::string>> dirs = ProviderPathDirs(ProviderEnv("codex"));
  // When the provider sets PATH, only those folders are searched, under FindInDirs' rules.
  if (dirs) return FindInDirs("node", *dirs);
  return FindExecutable("node");
}

CandidateVerdict ValidateCodexCandidate(const std::string& candidate, std::chrono::milliseconds limit,
                                        const platform::cancel::Context& stop) {
  // Relative and empty candidates are rejected before any file-system access.
  if (candidate.empty() || candidate.front() != '/') return CandidateVerdict::kRejected;
  struct stat st {};
  if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return CandidateVerdict::kRejected;

  std::string resolved = CanonicalOr(candidate);
  probing::ProbeCommand command;
  if (EndsWithJs(resolved)) {
    std::optional<std::string> node = FindNodeForCodex();
    // Without node the script cannot be tested, so the verdict is deferred rather than rejected.
    if (!node) return CandidateVerdict::kDeferred;
    command.program = *node;
    command.args = {resolved, "--help"};
  } else {
    command.program = candidate;
    command.args = {"--help"};
  }
  command.env = ProviderEnv("codex");
  command.stop = stop;
  probing::ProbeRun run = probing::RunProbe(command, limit);
  if (!run.success()) return CandidateVerdict::kRejected;
  std::string joined = run.stdout_text + run.stderr_text;
  bool usage = joined.find("Usage:") != std::string::npos;
  bool app_server = joined.find("app-server") != std::string::npos;
  // Both markers must appear in stdout and stderr combined. A help text with "Usage:" but no
  // "app-server" is rejected.
  return usage && app_server ? CandidateVerdict::kValid : CandidateVerdict::kRejected;
}

std::optional<CodexCommand> LoadInstallState(const std::vector<std::string>& extra_dirs,
                                             std::chrono::milliseconds help_limit,
                                             const platform::cancel::Context& stop) {
  std::optional<std::vector<std::string>> path_dirs = ProviderPathDirs(ProviderEnv("codex"));

  std::vector<std::string> extra_args;
  std::optional<json> config = ProviderConfig("codex");
  const json* command = nullptr;
  if (config && config->is_object()) {
    auto it = config->find("command");
    if (it != config->end() && it->is_object()) command = &*it;
  }
  if (command != nullptr) {
    auto mode_member = command->find("mode");
    std::string mode = mode_member != command->end() && mode_member->is_string() ? mode_member->get<std::string>() : "";
    auto argv = command->find("argv");
    // A "replace" command with a non-empty string argv[0] wins outright, skipping the recorded
    // binary and the search.
    if (mode == "replace" && argv != command->end() && argv->is_array() && !argv->empty() && (*argv)[0].is_string() &&
        !(*argv)[0].get<std::string>().empty()) {
      CodexCommand replaced{(*argv)[0].get<std::string>(), StringElements(*argv, 1)};
      if (!HasSlash(replaced.program)) {
        // A bare name is searched only in the provider's PATH. Without one the list is empty and
        // the name stays bare.
        if (auto hit = FindInDirs(replaced.program, path_dirs.value_or(std::vector<std::string>{}))) {
          replaced.program = *hit;
        }
      }
      return replaced;
    }
    auto args = command->find("args");
    // Extra arguments apply only in "append" mode. A "replace" with unusable argv falls through
    // with none.
    if (mode == "append" && args != command->end() && args->is_array()) extra_args = StringElements(*args);
  }

  std::optional<std::string> recorded = RecordedCodexBinary();
  // A deferred verdict counts as acceptance, so a recorded script is kept even when node is
  // missing.
  if (recorded && ValidateCodexCandidate(*recorded, help_limit, stop) != CandidateVerdict::kRejected) {
    return CodexCommand{*recorded, extra_args};
  }
  std::optional<std::string> found =
      path_dirs ? FindInDirs("codex", *path_dirs) : LookupWithExtraDirs("codex", extra_dirs);
  if (found) return CodexCommand{*found, extra_args};
  // A recorded binary that failed validation is still returned when the search finds nothing.
  if (recorded) return CodexCommand{*recorded, extra_args};
  return std::nullopt;
}

std::optional<Launch> LaunchForm(const CodexCommand& codex, const std::vector<std::string>& trailing) {
  Launch launch;
  // For /bin/codex linking to /lib/cli.js, with extra {"--x"} and trailing {"app-server"}, the
  // result is node with args /lib/cli.js --x app-server.
  if (IsJsEntrypoint(codex.program)) {
    std::optional<std::string> node = FindNodeForCodex();
    if (!node) return std::nullopt;
    launch.program = *node;
    launch.args.push_back(CanonicalOr(codex.program));
  } else {
    launch.program = codex.program;
  }
  launch.args.insert(launch.args.end(), codex.extra_args.begin(), codex.extra_args.end());
  launch.args.insert(launch.args.end(), trailing.begin(), trailing.end());
  return launch;
}

}  // namespace lumora_doctor::lookup
