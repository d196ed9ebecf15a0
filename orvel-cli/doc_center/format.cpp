/*
 * Turns raw document-centre and help-centre answers into printed output. Each Format function
 * parses the body, reads typed members through Fields, and rebuilds a reduced ordered_json so keys
 * print in a fixed order. The result goes out through MarshalPretty or as text blocks. Fields
 * keeps only its first type error and turns later reads into defaults, so each function builds its
 * whole output first and checks the status afterwards. SearchTreeTitles walks an array of tree
 * nodes recursively through CollectMatches.
 */
#include "orvel-cli/doc_center/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "orvel-cli/errcode/errcode.h"
#include "platform/json/json.h"
#include "platform/text/join.h"
#include "platform/text/utf8.h"

namespace orvel::doc_center {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::Error;
using platform::Result;
using platform::json::ObjectReader;

using platform::text::Trimmed;

// Typed reads of one record; the first wrong type is kept as the error.
class Fields {
 public:
  // When the object cannot be read as a record, that error becomes the status, and every later Str
  // or Int returns "" or 0.
  Fields(const json& object, std::string_view record) : reader_(ObjectReader::Make(object, record)) {
    if (!reader_.ok()) error_ = reader_.error();
  }
  // Once error_ holds a failure, Get is no longer called, so the first error is the one reported.
  std::string Str(std::string_view key) {
    std::string v;
    if (reader_.ok() && error_.ok()) error_ = reader_->Get(key, &v);
    return v;
  }
  int64_t Int(std::string_view key) {
    int64_t v = 0;
    if (reader_.ok() && error_.ok()) error_ = reader_->Get(key, &v);
    return v;
  }
  // Find ignores error_, so nested members can still be walked after a type error; callers check
  // status() at the end.
  const json* Find(std::string_view key) const { return reader_.ok() ? reader_->Find(key) : nullptr; }
  const platform::Status& status() const { return error_; }

 private:
  Result<ObjectReader> reader_;
  platform::Status error_;
};

// Recurses along the "next" links, one level per link. An error in a nested node returns before
// this node's own status is checked.
Result<ordered_json> PathOutput(const json& node) {
  Fields f(node, "doccenter.PathNode");
  ordered_json out;
  out["uuid"] = f.Str("uuid");
  out["name"] = f.Str("name");
  if (const json* next = f.Find("next")) {
    auto n = PathOutput(*next);
    if (!n.ok()) return n.error();
    out["next"] = *n;
  }
  if (!f.status().ok()) return f.status().error();
  return out;
}

// Null entries in child are skipped, and an empty result omits child altogether. So a node with
// "child":[] or [null] prints like a leaf.
Result<ordered_json> TreeNodeOutput(const json& node) {
  Fields f(node, "doccenter.TreeNode");
  ordered_json out;
  out["uuid"] = f.Str("uuid");
  out["name"] = f.Str("name");
  out["desc"] = f.Str("desc");
  if (const json* child = f.Find("child")) {
    if (!child->is_array()) return platform::json::CannotUnmarshal(platform::json::TypeName(*child), "child");
    ordered_json kids = ordered_json::array();
    for (const json& c : *child) {
      if (c.is_null()) continue;
      auto k = TreeNodeOutput(c);
      if (!k.ok()) return k.error();
      kids.push_back(std::move(*k));
    }
    if (!kids.empty()) out["child"] = std::move(kids);
  }
  if (!f.status().ok()) return f.status().error();
  return out;
}

// The shortest text that reads back as the same 32-bit float.
std::string FloatText(double score) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<float>(score));
  return std::string(buf, res.ptr);
}

// The member `key` of a tree node, found by the one rule of every reader
// (platform/json Match::kRecord), as the tree listing finds it; nullptr when
// absent or null.
const json* NodeMember(const json& node, std::string_view key) {
  auto reader = ObjectReader::Make(node, "doccenter.TreeNode");
  return reader.ok() ? reader->Find(key) : nullptr;
}

// Values that are not strings read as "": a numeric uuid prints as "", and a numeric name never
// matches.
std::string NodeString(const json& node, std::string_view key) {
  const json* value = NodeMember(node, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : "";
}

// A node with at least one non-null child is a folder. Its trimmed name, if not empty, is added to
// the path and its children are searched, but the folder is never tested itself. Nodes whose child
// is absent, not an array or only nulls are leaves. Non-array input and non-object nodes are
// skipped silently.
void CollectMatches(const json& nodes, const std::vector<std::string>& path, const std::string& keyword, int limit,
                    int64_t* total, ordered_json* items) {
  if (!nodes.is_array()) return;
  for (const json& node : nodes) {
    if (!node.is_object()) continue;
    std::string name = Trimmed(NodeString(node, "name"));
    const json* child = NodeMember(node, "child");
    bool has_children = child != nullptr && child->is_array() &&
                        std::any_of(child->begin(), child->end(), [](const json& c) { return !c.is_null(); });
    if (has_children) {
      std::vector<std::string> next = path;
      if (!name.empty()) next.push_back(name);
      CollectMatches(*child, next, keyword, limit, total, items);
      continue;
    }
    // The keyword arrives lower-cased and non-empty, so this is a case-insensitive substring test,
    // and a leaf with an empty name never matches.
    if (platform::text::ToLower(name).find(keyword) == std::string::npos) continue;
    ++*total;
    // Matches are still counted past the limit: with limit 2 and five matches, total is 5 and two
    // items are kept.
    if (static_cast<int>(items->size()) >= limit) continue;
    ordered_json item;
    item["uuid"] = NodeString(node, "uuid");
    item["name"] = name;
    // A leaf under folders "A" and then "B" gets "A / B"; top-level leaves get no path key.
    if (!path.empty()) item["path"] = platform::text::Join(path, " / ");
    if (std::string desc = NodeString(node, "desc"); !desc.empty()) item["desc"] = desc;
    const json* data_type = NodeMember(node, "data_type");
    // A data_type that is absent or not an integer prints as 0.
    item["data_type"] = data_type != nullptr && data_type->is_number_integer() ? data_type->get<int64_t>() : 0;
    items->push_back(std::move(item));
  }
}

}  // namespace

std::string MarshalPretty(const ordered_json& value) {
  return platform::json::Write(value, platform::json::WriteOptions{.indent = true}) + "\n";
}

// data.info is used only when data is an object containing info; otherwise an empty object stands
// in and every info field takes its default. A path error returns first, then the top-level
// status, then the info status.
Result<std::string> FormatInfoOutput(std::string_view body, bool markdown) {
  auto doc = platform::json::Parse(body);
  if (!doc.ok()) return doc.error();
  Fields top(*doc, "doccenter.InfoResponse");
  ordered_json out;
  out["request_id"] = top.Str("request_id");
  out["message"] = top.Str("message");
  out["code"] = top.Int("code");
  json info_json = json::object();
  if (const json* data = top.Find("data"); data != nullptr && data->is_object() && data->contains("info")) {
    info_json = (*data)["info"];
  }
  Fields info(info_json, "doccenter.DocInfo");
  ordered_json o;
  o["uuid"] = info.Str("uuid");
  o["name"] = info.Str("name");
  o["type"] = info.Int("type");
  o["abstract"] = info.Str("abstract");
  if (const json* path = info.Find("path")) {
    auto p = PathOutput(*path);
    if (!p.ok()) return p.error();
    o["path"] = *p;
  }
  o["content"] = info.Str("content");
  o["markdown_content"] = info.Str("markdown_content");
  // The source member is "txt_content" but it is printed under "text_content".
  o["text_content"] = info.Str("txt_content");
  if (!top.status().ok()) return top.status().error();
  if (!info.status().ok()) return info.status().error();
  if (!markdown) {
    out["data"]["info"] = o;
    return MarshalPretty(out);
  }
  // The first non-blank of markdown_content and text_content is chosen, else content even if
  // blank; the chosen text is printed untrimmed.
  std::string text = "uuid:\n" + o["uuid"].get<std::string>() + "\n\nabstract:\n" + o["abstract"].get<std::string>() +
                     "\n\nname:\n" + o["name"].get<std::string>() + "\n\n";
  std::string md = o["markdown_content"], txt = o["text_content"], content = o["content"];
  if (!Trimmed(md).empty()) return text + "markdown_content:\n" + md + "\n";
  if (!Trimmed(txt).empty()) return text + "text_content:\n" + txt + "\n";
  return text + "content:\n" + content + "\n";
}

// When data is absent or not an object, the output has items [] and total 0. A type error on total
// returns at once, before items are read.
Result<std::string> FormatListTreeOutput(std::string_view body) {
  auto doc = platform::json::Parse(body);
  if (!doc.ok()) return doc.error();
  Fields top(*doc, "doccenter.ListTreeResponse");
  ordered_json out;
  out["request_id"] = top.Str("request_id");
  out["message"] = top.Str("message");
  out["code"] = top.Int("code");
  ordered_json items = ordered_json::array();
  int64_t total = 0;
  if (const json* data = top.Find("data"); data != nullptr && data->is_object()) {
    Fields d(*data, "data");
    total = d.Int("total");
    if (!d.status().ok()) return d.status().error();
    if (const json* list = d.Find("items")) {
      if (!list->is_array()) return platform::json::CannotUnmarshal(platform::json::TypeName(*list), "items");
      for (const json& node : *list) {
        if (node.is_null()) continue;
        auto n = TreeNodeOutput(node);
        if (!n.ok()) return n.error();
        items.push_back(std::move(*n));
      }
    }
  }
  if (!top.status().ok()) return top.status().error();
  out["data"]["items"] = items;
  out["data"]["total"] = total;
  return MarshalPretty(out);
}

// Input of JSON null, as UnwrapRAGResponse writes when data is absent, yields no hits: "[]" as
// JSON, or "" as text.
Result<std::string> FormatHelpCenterSearchOutput(std::string_view data, bool markdown) {
  auto doc = platform::json::Parse(data);
  if (!doc.ok()) return doc.error();
  if (!doc->is_array() && !doc->is_null()) {
    return platform::json::CannotUnmarshal(platform::json::TypeName(*doc), "[]helpCenterSearchDocument");
  }
  ordered_json hits = ordered_json::array();
  std::string text;
  bool first = true;
  // Iterating a temporary empty array covers the null case without a second branch.
  for (const json& d : doc->is_array() ? *doc : json::array()) {
    Fields f(d, "helpCenterSearchDocument");
    std::string content = f.Str("content"), article = f.Str("article_id");
    double score = 0;
    // A missing score stays 0; any JSON number is accepted, integers included.
    if (const json* s = f.Find("score")) {
      if (!s->is_number()) return platform::json::CannotUnmarshal(platform::json::TypeName(*s), "score");
      score = s->get<double>();
    }
    ordered_json fields = ordered_json::array();
    std::string field_text;
    // A fields member that is not an array is ignored rather than rejected.
    if (const json* list = f.Find("fields"); list != nullptr && list->is_array()) {
      for (const json& item : *list) {
        Fields fi(item, "helpCenterSearchField");
        std::string name = fi.Str("field"), value = fi.Str("value");
        if (!fi.status().ok()) return fi.status().error();
        std::string key = platform::text::AsciiLower(Trimmed(name));
        // The filter trims and lower-cases, so " Type " is hidden too, while kept names print
        // exactly as received.
        if (key == "type" || key == "original_content") continue;
        fields.push_back(ordered_json{{"field", name}, {"value", value}});
        field_text += name + ":\n" + value + "\n\n";
      }
    }
    if (!f.status().ok()) return f.status().error();
    std::string score_text = FloatText(score);
    ordered_json hit;
    hit["content"] = content;
    hit["article_id"] = article;
    // The JSON score is parsed back from the float text, so JSON and text output show the same
    // digits.
    hit["score"] = std::strtod(score_text.c_str(), nullptr);
    if (!fields.empty()) hit["fields"] = fields;
    hits.push_back(std::move(hit));
    // Hits in text form are separated by one blank line, with none before the first.
    if (!first) text += "\n";
    first = false;
    text +=
        "article_id:\n" + article + "\n\nscore:\n" + score_text + "\n\n" + field_text + "content:\n" + content + "\n";
  }
  return markdown ? text : MarshalPretty(hits);
}

// The keyword is trimmed and echoed in its original case; only the match itself is
// case-insensitive.
Result<ordered_json> SearchTreeTitles(const json& items, std::string_view keyword_in, int limit) {
  std::string keyword = Trimmed(keyword_in);
  if (keyword.empty()) return errcode::Make(errcode::kInpMissing, "keyword 必填");
  if (limit < 1 || limit > 1000) return errcode::Make(errcode::kInpInvalid, "limit 必须在 1 到 1000 之间");
  int64_t total = 0;
  ordered_json found = ordered_json::array();
  CollectMatches(items, {}, platform::text::ToLower(keyword), limit, &total, &found);
  ordered_json out;
  out["keyword"] = keyword;
  out["total"] = total;
  out["items"] = found;
  return out;
}

}  // namespace orvel::doc_center
