// -----------------------------------------------------------------------------
// File: flag.h
// -----------------------------------------------------------------------------
//
// Typed command-line flags. A FlagSet declares flags bound to variables the
// caller owns (an options record, gh style); parsing a value writes straight
// into the variable. Every flag records its type name, usage text, default and
// whether the command line set it, which is what help output and tools that
// walk the command tree need.
//
// Example:
//
//   struct Options { std::string config; bool no_browser = false; } opts;
//   FlagSet flags;
//   flags.String("config", &opts.config, "", "配置文件路径");
//   flags.Bool("no-browser", &opts.no_browser, false, "打印登录地址");
//   Flag* f = flags.Lookup("config");
//   PLATFORM_RETURN_IF_ERROR(f->Set("/tmp/c.json"));   // opts.config changes
//
// Each flag has a type name (FlagValue::Type): "bool", "string", "int",
// "int32", "int64", "stringSlice", "int32Slice".
// A list flag may be given several times; each value may hold several items
// separated by commas; the first value given replaces the default.
//
// Not thread-safe; a flag set belongs to its command.

#ifndef ORVEL_CLI_COMMAND_FLAG_H_
#define ORVEL_CLI_COMMAND_FLAG_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace orvel::command {

// The value behind a flag, bound to a caller-owned variable.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  // Parses one occurrence of the flag. On failure the variable is unchanged
  // and the error names the reason ("invalid syntax", "value out of range").
  virtual platform::Status Set(std::string_view text) = 0;
  // The current value as text ("true", "42", "[a,b]").
  virtual std::string String() const = 0;
  // The type name (see the file comment).
  virtual std::string_view Type() const = 0;
};

struct Flag {
  std::string name;       // without dashes: "listen-host"
  std::string shorthand;  // one letter or empty
  std::string usage;
  std::string default_value;  // String() of the value when declared
  bool changed = false;       // set on the command line
  std::unique_ptr<FlagValue> value;

  bool IsBool() const { return value->Type() == "bool"; }
  // Whether the default is the zero value of the type (help output then
  // leaves "(default ...)" out).
  bool DefaultIsZero() const;
};

class FlagSet {
 public:
  // Each declaration binds the flag to `*target` (which must outlive the set)
  // and sets the target to the default. Declaring a name twice replaces the
  // earlier flag.
  Flag& Bool(std::string name, bool* target, bool def, std::string usage, std::string shorthand = "");
  Flag& String(std::string name, std::string* target, std::string def, std::string usage, std::string shorthand = "");
  Flag& Int(std::string name, int* target, int def, std::string usage, std::string shorthand = "");
  Flag& Int32(std::string name, int32_t* target, int32_t def, std::string usage, std::string shorthand = "");
  Flag& Int64(std::string name, int64_t* target, int64_t def, std::string usage, std::string shorthand = "");
  Flag& StringSlice(std::string name, std::vector<std::string>* target, std::vector<std::string> def, std::string usage,
                    std::string shorthand = "");
  Flag& Int32Slice(std::string name, std::vector<int32_t>* target, std::vector<int32_t> def, std::string usage,
                   std::string shorthand = "");

  // The flag of that name or shorthand, or nullptr.
  Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(std::string_view shorthand) const;

  // Every flag in name order.
  std::vector<Flag*> Sorted() const;
  bool empty() const { return flags_.empty(); }

 private:
  Flag& Add(std::string name, std::string shorthand, std::string usage, std::unique_ptr<FlagValue> value);
  std::map<std::string, std::unique_ptr<Flag>, std::less<>> flags_;
};

}  // namespace orvel::command

#endif  // ORVEL_CLI_COMMAND_FLAG_H_
