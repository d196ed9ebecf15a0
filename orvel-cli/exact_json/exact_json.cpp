#include "orvel-cli/exact_json/exact_json.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace orvel::exact_json {
namespace {

// Builds Values from nlohmann's event parser, which hands over the literal
// text of every floating-point (and out-of-range integer) number.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return Put(Value{}); }
  bool boolean(bool b) override { return Put(Value{Value::Kind::kBool, b ? "true" : "false", {}, {}}); }
  bool number_integer(number_integer_t v) override { return Put(Value::Number(std::to_string(v))); }
  bool number_unsigned(number_unsigned_t v) override { return Put(Value::Number(std::to_string(v))); }
  bool number_float(number_float_t, const string_t& literal) override { return Put(Value::Number(literal)); }
  bool string(string_t& s) override { return Put(Value::String(s)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (TooDeep()) return false;
    stack_.push_back(Value::Object());
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    keys_.back() = k;
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override {
    if (TooDeep()) return false;
    stack_.push_back(Value{Value::Kind::kArray, {}, {}, {}});
    keys_.emplace_back();
    return true;
  }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  Value& result() { return result_; }

 private:
  // Writing and destroying a Value recurse once per level: past the JSON
  // reader's limit the text is refused (with that reader's error) rather
  // than built.
  bool TooDeep() const { return stack_.size() >= static_cast<size_t>(platform::json::kMaxDepth); }

  bool Put(Value v) {
    if (stack_.empty()) {
      result_ = std::move(v);
      return true;
    }
    Value& top = stack_.back();
    if (top.kind == Value::Kind::kArray) {
      top.items.push_back(std::move(v));
    } else {
      top.members[keys_.back()] = std::move(v);
    }
    return true;
  }
  bool Close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return Put(std::move(done));
  }

  std::vector<Value> stack_;
  std::vector<std::string> keys_;
  Value result_;
};

platform::Result<Value> ParseWith(std::string_view text, bool strict) {
  Builder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, strict);
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok) return std::move(builder.result());
  // The platform parser words the fault without quoting the input.
  auto doc = platform::json::Parse(text);
  if (!doc.ok()) return doc.error();
  return platform::Error("invalid JSON");
}

void Append(std::string* out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNull: out->append("null"); return;
    case Value::Kind::kBool:
    case Value::Kind::kNumber: out->append(v.scalar); return;
    case Value::Kind::kString: platform::json::AppendQuoted(out, v.scalar); return;
    case Value::Kind::kArray: {
      out->push_back('[');
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0) out->push_back(',');
        Append(out, v.items[i]);
      }
      out->push_back(']');
      return;
    }
    case Value::Kind::kObject: {
      out->push_back('{');
      bool first = true;
      for (const auto& [key, member] : v.members) {
        if (!first) out->push_back(',');
        first = false;
        platform::json::AppendQuoted(out, key);
        out->push_back(':');
        Append(out, member);
      }
      out->push_back('}');
      return;
    }
  }
}

}  // namespace

platform::Result<Value> Parse(std::string_view text) { return ParseWith(text, true); }

platform::Result<Value> ParseFirst(std::string_view text) { return ParseWith(text, false); }

std::string_view KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kBool: return "bool";
    case Value::Kind::kNumber: return "number";
    case Value::Kind::kString: return "string";
    case Value::Kind::kArray: return "array";
    case Value::Kind::kObject: return "object";
  }
  return "value";
}

std::string Write(const Value& value) {
  std::string out;
  Append(&out, value);
  return out;
}

}  // namespace orvel::exact_json
