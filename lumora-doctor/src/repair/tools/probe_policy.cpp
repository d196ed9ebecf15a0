#include "lumora-doctor/src/repair/tools/probe_policy.h"

#include <algorithm>
#include <string_view>

#include "lumora-doctor/src/checks/binary.h"
#include "lumora-doctor/src/lookup/exec_lookup.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::repair::tools {
namespace {

// Besides the programs of the binary checks: the doctor checks npm's
// registry and configuration, and `npm -v` is how a person checks npm.
constexpr std::string_view kAlsoKnown[] = {"npm"};

// The tools whose own subcommand `version` is. Elsewhere it is no flag but
// a word the tool acts on: node and bun run a script of that name, npm
// raises the version of the package in the working folder.
constexpr std::string_view kVersionSubcommand[] = {"git"};

bool IsKnownTool(std::string_view name) {
  for (const checks::BinaryRow& row : checks::BinaryRows()) {
    if (row.name == name) return true;
  }
  return std::find(std::begin(kAlsoKnown), std::end(kAlsoKnown), name) != std::end(kAlsoKnown);
}

bool DescribesItself(std::string_view tool, std::string_view arg) {
  if (arg == "--version" || arg == "-v" || arg == "--help") return true;
  return arg == "version" &&
         std::find(std::begin(kVersionSubcommand), std::end(kVersionSubcommand), tool) != std::end(kVersionSubcommand);
}

// C0 controls, DEL and C1 controls (U+0080 to U+009F).
bool HoldsControlCharacter(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7f) return true;
    const char32_t rune = platform::text::DecodeRune(text, &at);
    if (rune >= 0x80 && rune <= 0x9f) return true;
  }
  return false;
}

}  // namespace

platform::Status CheckProbeCommand(const std::string& command, const std::vector<std::string>& args) {
  if (HoldsControlCharacter(command)) return platform::Error("io: the program name holds a control character");
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].find('\0') != std::string::npos) {
      return platform::Error("io: argument " + std::to_string(i + 1) + " holds a NUL character");
    }
  }
  return platform::OkStatus();
}

bool IsPlainProbe(const std::string& command, const std::vector<std::string>& args) {
  if (args.size() != 1 || HoldsControlCharacter(command)) return false;
  const size_t slash = command.rfind('/');
  const std::string name = slash == std::string::npos ? command : command.substr(slash + 1);
  if (!IsKnownTool(name) || !DescribesItself(name, args[0])) return false;
  // A path is the known tool only when it is the program the doctor's own
  // lookup finds for that name; any other file may merely bear the name.
  return slash == std::string::npos || lookup::LookupWithExtraDirs(name, lookup::ExtraBinDirs()) == command;
}

}  // namespace lumora_doctor::repair::tools
