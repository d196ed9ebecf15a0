/*
 * Implements FlagSet with one FlagValue class per type family. Each class keeps a pointer to the
 * caller's variable, parses text into it in Set, and renders it back in String. Add stores the
 * flag in a name-keyed map and captures String() of the freshly bound target as default_value, so
 * each typed declaration writes the default into the target before calling Add. Integer and list
 * parsing share ParseInteger and SplitCommas.
 */
#include "orvel-cli/command/flag.h"

#include <charconv>
#include <limits>

namespace orvel::command {
namespace {

using platform::Status;

// Parses a decimal integer of type T (an optional sign, then digits).
template <typename T>
platform::Result<T> ParseInteger(std::string_view text) {
  // A leading '+' is stripped because from_chars rejects it; a '-' is left for from_chars to
  // handle. "+5" gives 5, "+" gives empty digits, "5x" leaves unparsed text, and the last two are
  // both "invalid syntax".
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Checked first, so an overflowing number reports "value out of range" rather than "invalid
  // syntax".
  if (ec == std::errc::result_out_of_range) return platform::Error("value out of range");
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return platform::Error("invalid syntax");
  }
  return value;
}

// Empty items are kept: "a,,b" gives {"a","","b"} and "" gives {""}. When no comma is left, npos -
// start takes the rest of the text.
std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> items;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

class BoolValue : public FlagValue {
 public:
  explicit BoolValue(bool* target) : target_(target) {}
  Status Set(std::string_view text) override {
    // Only these spellings parse; anything else, such as "maybe", fails and leaves the target
    // unchanged.
    static const std::map<std::string_view, bool> kWords = {
        {"1", true},  {"t", true},  {"T", true},  {"TRUE", true},   {"true", true},   {"True", true},
        {"0", false}, {"f", false}, {"F", false}, {"FALSE", false}, {"false", false}, {"False", false},
    };
    auto it = kWords.find(text);
    if (it == kWords.end()) return platform::Error("invalid syntax");
    *target_ = it->second;
    return platform::OkStatus();
  }
  std::string String() const override { return *target_ ? "true" : "false"; }
  std::string_view Type() const override { return "bool"; }

 private:
  bool* target_;
};

class StringValue : public FlagValue {
 public:
  explicit StringValue(std::string* target) : target_(target) {}
  // Any text is accepted, including an empty one.
  Status Set(std::string_view text) override {
    *target_ = std::string(text);
    return platform::OkStatus();
  }
  std::string String() const override { return *target_; }
  std::string_view Type() const override { return "string"; }

 private:
  std::string* target_;
};

template <typename T>
class IntegerValue : public FlagValue {
 public:
  // type_ is a view, so it needs storage that outlives the value; the declarations pass string
  // literals.
  IntegerValue(T* target, std::string_view type) : target_(target), type_(type) {}
  Status Set(std::string_view text) override {
    auto parsed = ParseInteger<T>(text);
    if (!parsed.ok()) return parsed.error();
    *target_ = *parsed;
    return platform::OkStatus();
  }
  std::string String() const override { return std::to_string(*target_); }
  std::string_view Type() const override { return type_; }

 private:
  T* target_;
  std::string_view type_;
};

// A list flag: the first occurrence replaces the default, later ones append.
template <typename T>
class SliceValue : public FlagValue {
 public:
  SliceValue(std::vector<T>* target, std::string_view type) : target_(target), type_(type) {}
  // Every item is parsed before the target is touched, so "1,x" fails and leaves the variable as
  // it was. An empty item is kept for strings but is "invalid syntax" for integers.
  Status Set(std::string_view text) override {
    std::vector<T> items;
    for (std::string_view item : SplitCommas(text)) {
      if constexpr (std::is_same_v<T, std::string>) {
        items.emplace_back(item);
      } else {
        auto parsed = ParseInteger<T>(item);
        if (!parsed.ok()) return parsed.error();
        items.push_back(*parsed);
      }
    }
    // set_once_ lives on the value. With default {9}, "1,2" gives {1,2} and a later "3" gives
    // {1,2,3}.
    if (!set_once_) target_->clear();
    set_once_ = true;
    target_->insert(target_->end(), items.begin(), items.end());
    return platform::OkStatus();
  }
  std::string String() const override {
    // Items are joined without quoting, so an empty list renders "[]", which DefaultIsZero treats
    // as the zero default.
    std::string out = "[";
    for (size_t i = 0; i < target_->size(); ++i) {
      if (i > 0) out += ",";
      if constexpr (std::is_same_v<T, std::string>) {
        out += (*target_)[i];
      } else {
        out += std::to_string((*target_)[i]);
      }
    }
    return out + "]";
  }
  std::string_view Type() const override { return type_; }

 private:
  std::vector<T>* target_;
  std::string_view type_;
  bool set_once_ = false;
};

}  // namespace

// Compares the captured default text with each type's zero rendering; the integer types fall
// through to "0". Help uses the result to leave "(default ...)" out.
bool Flag::DefaultIsZero() const {
  std::string_view type = value->Type();
  if (type == "bool") return default_value == "false";
  if (type == "string") return default_value.empty();
  if (type == "stringSlice" || type == "int32Slice") return default_value == "[]";
  return default_value == "0";
}

Flag& FlagSet::Add(std::string name, std::string shorthand, std::string usage, std::unique_ptr<FlagValue> value) {
  auto flag = std::make_unique<Flag>();
  // Copied rather than moved, because name is moved into the map key below.
  flag->name = name;
  flag->shorthand = std::move(shorthand);
  flag->usage = std::move(usage);
  // Captured after the declaration wrote the default into the target, so this is the default's
  // text.
  flag->default_value = value->String();
  flag->value = std::move(value);
  Flag& ref = *flag;
  // Assigning to an existing name replaces the earlier flag.
  flags_[std::move(name)] = std::move(flag);
  return ref;
}

Flag& FlagSet::Bool(std::string name, bool* target, bool def, std::string usage, std::string shorthand) {
  *target = def;
  return Add(std::move(name), std::move(shorthand), std::move(usage), std::make_unique<BoolValue>(target));
}

Flag& FlagSet::String(std::string name, std::string* target, std::string def, std::string usage,
                      std::string shorthand) {
  *target = std::move(def);
  return Add(std::move(name), std::move(shorthand), std::move(usage), std::make_unique<StringValue>(target));
}

Flag& FlagSet::Int(std::string name, int* target, int def, std::string usage, std::string shorthand) {
  *target = def;
  return Add(std::move(name), std::move(shorthand), std::move(usage),
             std::make_unique<IntegerValue<int>>(target, "int"));
}

Flag& FlagSet::Int32(std::string name, int32_t* target, int32_t def, std::string usage, std::string shorthand) {
  *target = def;
  return Add(std::move(name), std::move(shorthand), std::move(usage),
             std::make_unique<IntegerValue<int32_t>>(target, "int32"));
}

Flag& FlagSet::Int64(std::string name, int64_t* target, int64_t def, std::string usage, std::string shorthand) {
  *target = def;
  return Add(std::move(name), std::move(shorthand), std::move(usage),
             std::make_unique<IntegerValue<int64_t>>(target, "int64"));
}

Flag& FlagSet::StringSlice(std::string name, std::vector<std::string>* target, std::vector<std::string> def,
                           std::string usage, std::string shorthand) {
  *target = std::move(def);
  return Add(std::move(name), std::move(shorthand), std::move(usage),
             std::make_unique<SliceValue<std::string>>(target, "stringSlice"));
}

Flag& FlagSet::Int32Slice(std::string name, std::vector<int32_t>* target, std::vector<int32_t> def, std::string usage,
                          std::string shorthand) {
  *target = std::move(def);
  return Add(std::move(name), std::move(shorthand), std::move(usage),
             std::make_unique<SliceValue<int32_t>>(target, "int32Slice"));
}

Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? nullptr : it->second.get();
}

// A linear scan; an empty shorthand returns nullptr, so it never matches flags without one.
Flag* FlagSet::LookupShorthand(std::string_view shorthand) const {
  if (shorthand.empty()) return nullptr;
  for (const auto& [name, flag] : flags_) {
    if (flag->shorthand == shorthand) return flag.get();
  }
  return nullptr;
}

// Map iteration is ascending by name, which gives help output its order.
std::vector<Flag*> FlagSet::Sorted() const {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (const auto& [name, flag] : flags_) out.push_back(flag.get());
  return out;
}

}  // namespace orvel::command
