// Help and usage rendering of Command.

#include <algorithm>

#include "orvel-cli/command/command.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace orvel::command {
namespace {

// Names in "Available Commands:" are padded to at least this width.
constexpr size_t kMinNamePadding = 11;

// Trailing blanks and newlines are removed, so sections join with exactly the separators
// UsageString adds.
std::string TrimRight(std::string_view s) { return std::string(platform::text::TrimTrailingChars(s, " \n\t\r")); }

// The placeholder shown after a flag that takes a value.
std::string ValueName(const Flag& flag) {
  // A bool takes no value, so it gets no placeholder; int64 is shown as "int", stringSlice as
  // "strings", and other types by their type name.
  std::string_view type = flag.value->Type();
  if (type == "bool") return "";
  if (type == "int64") return "int";
  if (type == "stringSlice") return "strings";
  return std::string(type);
}

// One line per flag, usage texts aligned in one column two blanks after the
// longest flag column.
std::string FlagUsages(const std::vector<Flag*>& flags) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t width = 0;
  for (const Flag* flag : flags) {
    // Flags without a shorthand are indented so their "--" lines up with "  -t, --title".
    std::string left =
        flag->shorthand.empty() ? "      --" + flag->name : "  -" + flag->shorthand + ", --" + flag->name;
    if (std::string value = ValueName(*flag); !value.empty()) left += " " + value;
    // Widths are counted in runes, not bytes, so multi-byte text pads by characters.
    width = std::max(width, platform::text::RuneCount(left));
    std::string right = flag->usage;
    if (!flag->DefaultIsZero()) {
      right += flag->value->Type() == "string" ? " (default " + platform::text::Quote(flag->default_value) + ")"
                                               : " (default " + flag->default_value + ")";
    }
    lines.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (const auto& [left, right] : lines) {
    // Pads to width plus 3 blanks. With width 26, "      --env string" (18 runes) gets 11 blanks.
    out += left + std::string(width - platform::text::RuneCount(left) + 3, ' ') + right + "\n";
  }
  return out;
}

}  // namespace

// Every sibling pads to the same width, the larger of 11 and the longest sibling name, so rows
// align; a command without a parent uses 11.
size_t Command::NamePadding() const {
  size_t width = kMinNamePadding;
  if (parent_ != nullptr) {
    for (const auto& sibling : parent_->children_) width = std::max(width, sibling->Name().size());
  }
  return width;
}

// Prefixes the parent's path and appends " [flags]" unless use already has it, so "login" under
// "prog auth" becomes "prog auth login [flags]".
std::string Command::UseLine() const {
  std::string line = parent_ == nullptr ? spec_.use : parent_->CommandPath() + " " + spec_.use;
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::UsageString() const {
  const bool has_available =
      std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsAvailable(); });
  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  if (has_available) out += "\n  " + CommandPath() + " [command]";
  if (!spec_.aliases.empty()) {
    out += "\n\nAliases:\n  " + Name();
    for (const auto& alias : spec_.aliases) out += ", " + alias;
  }
  if (has_available) {
    out += "\n\nAvailable Commands:";
    for (const Command* c : Commands()) {
      // Unavailable children are left out of the list, and they also don't count toward
      // has_available.
      if (!c->IsAvailable()) continue;
      std::string name = c->Name();
      out += "\n  " + name + std::string(c->NamePadding() - name.size(), ' ') + " " + c->short_help();
    }
  }
  if (std::vector<Flag*> local = LocalFlags(); !local.empty()) {
    out += "\n\nFlags:\n" + TrimRight(FlagUsages(local));
  }
  if (std::vector<Flag*> inherited = InheritedFlags(); !inherited.empty()) {
    out += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages(inherited));
  }
  if (has_available) {
    out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  return out + "\n";
}

std::string Command::HelpString() const {
  // long_help wins when set. Empty text adds no blank lines, and a command that is neither
  // runnable nor has subcommands shows only its text.
  std::string out = TrimRight(spec_.long_help.empty() ? spec_.short_help : spec_.long_help);
  if (!out.empty()) out += "\n\n";
  if (Runnable() || HasSubCommands()) out += UsageString();
  return out;
}

}  // namespace orvel::command
