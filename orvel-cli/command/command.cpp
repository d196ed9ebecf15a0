/*
 * Runs the command tree in two steps. Execute has Find walk the words down to the named command,
 * taking out command names and stepping over flag values. ExecuteFound on that command then parses
 * flags, prints help for --help or a group, checks the positional arguments, and runs the nearest
 * persistent pre-run hook and the run function. The streams, the output-closed test and the
 * failure view are all read from the root, and failures are printed through Fail.
 */
#include "orvel-cli/command/command.h"

#include <algorithm>
#include <iostream>

#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace orvel::command {
namespace {

using platform::Error;
using platform::Status;
using platform::text::Quote;

bool IsFlagToken(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Edit distance between `a` and `b` without regard to ASCII case.
size_t Distance(std::string_view a, std::string_view b) {
  std::string x = platform::text::AsciiLower(a);
  std::string y = platform::text::AsciiLower(b);
  // Keeps one row of the Levenshtein table, with `diagonal` holding the previous row's value at
  // j-1. Example: "stauts" and "status" differ at two letters, giving 2.
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

}  // namespace

// Every command declares its own -h/--help bound to help_, and LookupFlag tries local flags first,
// so --help anywhere on the line reaches the command found.
Command::Command(Spec spec) : spec_(std::move(spec)) { flags_.Bool("help", &help_, false, "help for " + Name(), "h"); }

Command::~Command() = default;

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (const auto& child : children_) out.push_back(child.get());
  std::sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

Command* Command::FindChild(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->Name() == name) return child.get();
    for (const auto& alias : child->spec_.aliases) {
      if (alias == name) return child.get();
    }
  }
  return nullptr;
}

// The first word of the use line; a use line without a blank is itself the name.
std::string Command::Name() const { return spec_.use.substr(0, spec_.use.find(' ')); }

bool Command::IsAvailable() const {
  if (Runnable()) return true;
  // A group counts only if some command below it can run, so such empty groups are left out of
  // suggestions.
  return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsAvailable(); });
}

std::string Command::CommandPath() const { return parent_ == nullptr ? Name() : parent_->CommandPath() + " " + Name(); }

std::vector<Flag*> Command::LocalFlags() const {
  std::vector<Flag*> out = flags_.Sorted();
  for (Flag* f : persistent_flags_.Sorted()) out.push_back(f);
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

std::vector<Flag*> Command::InheritedFlags() const {
  std::vector<Flag*> out;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (Flag* f : c->persistent_flags_.Sorted()) {
      // Ancestors are walked nearest first, so a name already taken by this command's own flags
      // (help included) or by a nearer ancestor is skipped.
      bool shadowed = flags_.Lookup(f->name) != nullptr || persistent_flags_.Lookup(f->name) != nullptr ||
                      std::any_of(out.begin(), out.end(), [&](const Flag* g) { return g->name == f->name; });
      if (!shadowed) out.push_back(f);
    }
  }
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

Flag* Command::LookupFlag(std::string_view name) const {
  if (Flag* f = flags_.Lookup(name)) return f;
  // Starts at this command, so its own persistent flags come after its local ones and before every
  // ancestor's.
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_flags_.Lookup(name)) return f;
  }
  return nullptr;
}

Flag* Command::LookupShorthand(std::string_view shorthand) const {
  if (Flag* f = flags_.LookupShorthand(shorthand)) return f;
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_flags_.LookupShorthand(shorthand)) return f;
  }
  return nullptr;
}

bool Command::FlagChanged(std::string_view name) const {
  const Flag* f = LookupFlag(name);
  return f != nullptr && f->changed;
}

std::ostream& Command::Out() const {
  const Command& root = Root();
  // Only the root's stream counts; SetOut on any other command does not change Out().
  return root.out_ != nullptr ? *root.out_ : std::cout;
}

std::ostream& Command::Err() const {
  const Command& root = Root();
  return root.err_ != nullptr ? *root.err_ : std::cerr;
}

// ---- finding the command --------------------------------------------------

std::string Command::Suggestions(std::string_view typed) const {
  std::string out;
  for (const Command* c : Commands()) {
    if (!c->IsAvailable()) continue;
    std::string name = c->Name();
    bool prefix = platform::text::AsciiLower(name).rfind(platform::text::AsciiLower(typed), 0) == 0;
    // Offers a name within two edits ("stauts" for "status") or one that begins with the typed
    // word, ignoring ASCII case.
    if (Distance(typed, name) <= 2 || prefix) out += "\t" + name + "\n";
  }
  return out.empty() ? "" : "\n\nDid you mean this?\n" + out;
}

platform::Result<Command*> Command::Find(const Args& args, Args* rest, Command** deepest) {
  Command* cur = this;
  // Marks the words taken as command names; every other word, flags and values included, is passed
  // on in its order.
  std::vector<bool> is_name(args.size(), false);
  // Example: {"auth", "--config", "x", "login", "y"} takes "auth" and "login" as names, steps over
  // "x" unless --config is a known switch, and leaves rest = {"--config", "x", "y"}.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (IsFlagToken(arg)) {
      // --name=value and -x=value carry their own value, so the next word is not stepped over.
      if (arg.find('=') != std::string::npos) continue;
      const bool is_long = arg[1] == '-';
      if (!is_long && arg.size() > 2) continue;  // -abc: bundled switches or an attached value
      Flag* f = is_long ? cur->LookupFlag(std::string_view(arg).substr(2))
                        : cur->LookupShorthand(std::string_view(arg).substr(1));
      // A flag that takes a value (or one we cannot tell) consumes the next
      // word, so a value is never mistaken for a command name.
      if (f == nullptr || !f->IsBool()) ++i;
      continue;
    }
    if (Command* child = cur->FindChild(arg)) {
      is_name[i] = true;
      cur = child;
      continue;
    }
    // A group must name one of its children; at a leaf the word is positional, and no later word
    // is taken as a command name.
    if (cur->HasSubCommands()) {
      if (deepest != nullptr) *deepest = cur;
      return Error("unknown command " + Quote(arg) + " for " + Quote(cur->CommandPath()) + cur->Suggestions(arg));
    }
    break;
  }
  rest->clear();
  for (size_t i = 0; i < args.size(); ++i) {
    if (!is_name[i]) rest->push_back(args[i]);
  }
  if (deepest != nullptr) *deepest = cur;
  return cur;
}

// ---- flags ------------------------------------------------------------------

Status Command::SetFlag(Flag& flag, std::string_view value) {
  Status st = flag.value->Set(value);
  if (!st.ok()) {
    // Named as "-h, --help" for a flag with a shorthand, "--config" otherwise.
    std::string name = flag.shorthand.empty() ? "--" + flag.name : "-" + flag.shorthand + ", --" + flag.name;
    return Error("invalid argument " + Quote(value) + " for " + Quote(name) + " flag: " + st.error().text());
  }
  // changed is set only once a value was accepted, which is what FlagChanged reports.
  flag.changed = true;
  return platform::OkStatus();
}

Status Command::ParseLong(const Args& args, size_t* i) {
  const std::string& arg = args[*i];
  std::string_view body = std::string_view(arg).substr(2);
  // Rejects "---x" and "--=x"; a bare "--" never reaches here because ParseFlags stops at it.
  if (body.empty() || body[0] == '-' || body[0] == '=') return Error("bad flag syntax: " + arg);
  size_t eq = body.find('=');
  std::string_view name = body.substr(0, eq);
  Flag* flag = LookupFlag(name);
  if (flag == nullptr) return Error("unknown flag: --" + std::string(name));
  if (eq != std::string_view::npos) return SetFlag(*flag, body.substr(eq + 1));
  // A switch never takes the next word: in "--debug false", "false" stays positional.
  if (flag->IsBool()) return SetFlag(*flag, "true");
  if (*i + 1 < args.size()) return SetFlag(*flag, args[++*i]);
  return Error("flag needs an argument: " + arg);
}

Status Command::ParseShort(const Args& args, size_t* i) {
  const std::string& arg = args[*i];
  std::string_view shorts = std::string_view(arg).substr(1);
  // Walks the letters: switches are set one by one (-vq), and the first letter that takes a value
  // uses the rest of the word (-ofile, -o=file) or else the next word.
  while (!shorts.empty()) {
    std::string letter(shorts.substr(0, 1));
    if (letter == "=") return Error("bad flag syntax: " + arg);
    Flag* flag = LookupShorthand(letter);
    if (flag == nullptr) return Error("unknown shorthand flag: '" + letter + "' in " + arg);
    std::string_view after = shorts.substr(1);
    if (!after.empty() && after[0] == '=') return SetFlag(*flag, after.substr(1));
    if (flag->IsBool()) {
      PLATFORM_RETURN_IF_ERROR(SetFlag(*flag, "true"));
      shorts = after;
      continue;
    }
    if (!after.empty()) return SetFlag(*flag, after);
    if (*i + 1 < args.size()) return SetFlag(*flag, args[++*i]);
    return Error("flag needs an argument: '" + letter + "' in " + arg);
  }
  return platform::OkStatus();
}

Status Command::ParseFlags(const Args& args, Args* positional) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // Everything after "--" is positional, even words that look like flags.
      positional->insert(positional->end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (!IsFlagToken(arg)) {
      positional->push_back(arg);
      continue;
    }
    // ParseLong and ParseShort may advance i past a value word they consume.
    PLATFORM_RETURN_IF_ERROR(arg[1] == '-' ? ParseLong(args, &i) : ParseShort(args, &i));
  }
  return platform::OkStatus();
}

// ---- running ----------------------------------------------------------------

bool Command::OutputClosed() const {
  const Command& root = Root();
  return root.output_closed_ && root.output_closed_();
}

Status Command::Fail(const Error& error) const {
  // What was written goes first (in order, when both streams are one), and
  // tells whether anybody still reads.
  Out().flush();
  if (OutputClosed()) return error;
  const Command& root = Root();
  // The root's failure view may replace the text or drop the usage; without one, the error's text
  // is printed and the usage follows.
  const FailureReport report = root.failure_view_ ? root.failure_view_(error) : FailureReport{error.text()};
  Err() << "Error: " << report.text << "\n";
  if (report.usage) Err() << UsageString() << "\n";
  return error;
}

Status Command::Finish() const {
  // flush returns the stream, whose failed state, from this flush or any earlier write, fails the
  // command.
  if (Out().flush()) return platform::OkStatus();
  return Fail(Error("write output: stream failed"));
}

Status Command::ExecuteFound(const Args& args) {
  Args positional;
  if (Status st = ParseFlags(args, &positional); !st.ok()) return Fail(st.error());
  // Help comes before the argument check, so --help with stray arguments still prints help.
  if (help_ || !Runnable()) {
    Out() << HelpString();
    return Finish();
  }
  if (spec_.args) {
    if (Status st = spec_.args(*this, positional); !st.ok()) return Fail(st.error());
  }
  // Only the nearest hook from this command upward runs, and it is handed the found command, not
  // the one that set it.
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->spec_.persistent_pre_run) {
      if (Status st = c->spec_.persistent_pre_run(*this, positional); !st.ok()) return Fail(st.error());
      break;
    }
  }
  if (Status st = spec_.run(*this, positional); !st.ok()) return Fail(st.error());
  return Finish();
}

Status Command::Execute(const Args& args) {
  Args rest;
  Command* deepest = this;
  auto found = Find(args, &rest, &deepest);
  if (!found.ok()) {
    // Printed here rather than through Fail: no failure view, no usage and no output-closed check;
    // the hint names the deepest command reached.
    Err() << "Error: " << found.error().text() << "\n"
          << "Run '" << deepest->CommandPath() << " --help' for usage.\n";
    return found.error();
  }
  return (*found)->ExecuteFound(rest);
}

// ---- argument checks ----------------------------------------------------------

Status NoArgs(const Command& cmd, const Args& args) {
  if (args.empty()) return platform::OkStatus();
  return Error("unknown command " + Quote(args[0]) + " for " + Quote(cmd.CommandPath()));
}

Command::ArgsFunc MaximumNArgs(size_t n) {
  return [n](const Command&, const Args& args) -> Status {
    if (args.size() <= n) return platform::OkStatus();
    return Error("accepts at most " + std::to_string(n) + " arg(s), received " + std::to_string(args.size()));
  };
}

}  // namespace orvel::command
