#include "kelvar/core/message_decoder.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/event/builtin.h"
#include "platform/text/utf8.h"

namespace kelvar::core {
namespace {

using nlohmann::json;

// Deeper nesting is left to the general reader, which enforces the JSON
// reader's own limit. Messages nest four levels; metadata a few more.
constexpr int kMaxDepth = 32;

// A string member of a part's data and the record field it fills.
struct Field {
  std::string_view name;
  std::string* target;
};

// Receives the JSON reader's events (nlohmann's SAX interface) and fills a
// message, following where in the message the reader is. Returning false
// stops the reader: the text is then left to the general reader.
class MessageSax {
 public:
  explicit MessageSax(Message* out) : out_(out) {}

  // True once the whole message object has been read.
  bool done() const { return in_ == In::kEnd; }

  bool null() { return Scalar(json()); }
  bool boolean(bool v) { return Scalar(json(v)); }
  bool number_integer(json::number_integer_t v) { return Scalar(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return Scalar(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return Scalar(json(v)); }
  bool binary(json::binary_t&) { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool string(std::string& value) {
    if (skip_ > 0) return true;
    if (!meta_.empty()) return MetaValue(json(value));
    const Next next = std::exchange(next_, Next::kNothing);
    // Copied into a string of its own size: assigning would round a short
    // string's buffer up to twice the inline one, and a long transcript holds
    // many such strings.
    switch (next) {
      case Next::kIgnored: return true;
      case Next::kRole: out_->role = std::string(value); return true;
      case Next::kType: return StartPart(value);
      case Next::kField: *field_ = std::string(value); return true;
      default: return false;
    }
  }

  bool start_object(std::size_t) {
    if (++depth_ > kMaxDepth) return false;
    if (skip_ > 0) return ++skip_, true;
    if (!meta_.empty()) return MetaOpen(json::object());
    const Next next = std::exchange(next_, Next::kNothing);
    switch (next) {
      case Next::kIgnored: skip_ = 1; return true;
      case Next::kMetadata:
        out_->metadata = json::object();
        meta_.push_back(&out_->metadata);
        return true;
      case Next::kData: in_ = In::kData; return true;
      case Next::kNothing:
        if (in_ == In::kTop) {
          in_ = In::kMessage;
          return true;
        }
        if (in_ == In::kParts) {
          in_ = In::kEnvelope;
          part_.reset();
          field_count_ = 0;
          saw_data_ = false;
          return true;
        }
        return false;
      default: return false;
    }
  }

  bool end_object() {
    --depth_;
    if (skip_ > 0) return --skip_, true;
    if (!meta_.empty()) return meta_.pop_back(), true;
    switch (in_) {
      case In::kMessage: in_ = In::kEnd; return true;
      case In::kData: in_ = In::kEnvelope; return true;
      case In::kEnvelope:
        if (part_ == nullptr) return false;  // no type: the general reader names the fault
        out_->parts.push_back(std::move(part_));
        in_ = In::kParts;
        return true;
      default: return false;
    }
  }

  bool start_array(std::size_t) {
    if (++depth_ > kMaxDepth) return false;
    if (skip_ > 0) return ++skip_, true;
    if (!meta_.empty()) return MetaOpen(json::array());
    const Next next = std::exchange(next_, Next::kNothing);
    switch (next) {
      case Next::kIgnored: skip_ = 1; return true;
      case Next::kParts: in_ = In::kParts; return true;
      default: return false;
    }
  }

  bool end_array() {
    --depth_;
    if (skip_ > 0) return --skip_, true;
    if (!meta_.empty()) return meta_.pop_back(), true;
    if (in_ != In::kParts) return false;
    in_ = In::kMessage;
    return true;
  }

  bool key(std::string& name) {
    if (skip_ > 0) return true;
    if (!meta_.empty()) {
      meta_key_ = &(*meta_.back())[name];  // a repeated name: the last value wins, as in a parsed tree
      return true;
    }
    switch (in_) {
      case In::kMessage: return MessageKey(name);
      case In::kEnvelope: return EnvelopeKey(name);
      case In::kData: return DataKey(name);
      default: return false;
    }
  }

 private:
  enum class In { kTop, kMessage, kParts, kEnvelope, kData, kEnd };
  // What the value after the last key is.
  enum class Next { kNothing, kIgnored, kRole, kParts, kMetadata, kType, kData, kField };

  // A null, boolean or number. A null member reads as absent, and a member
  // read twice keeps its last value, as the general reader has it.
  bool Scalar(json value) {
    if (skip_ > 0) return true;
    if (!meta_.empty()) return MetaValue(std::move(value));
    const Next next = std::exchange(next_, Next::kNothing);
    if (next == Next::kIgnored) return true;
    if (!value.is_null()) return false;
    switch (next) {
      case Next::kRole: out_->role.clear(); return true;
      case Next::kParts: return true;  // cleared at its key
      case Next::kMetadata: out_->metadata = nullptr; return true;
      case Next::kData: return true;  // a part with its zero values
      case Next::kField: field_->clear(); return true;
      default: return false;
    }
  }

  // Name matches exactly, or, for a name of `names` that it matches only
  // without regard to case, gives up (the general reader decides which
  // member wins).
  static bool Folds(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view known : names) {
      if (platform::text::EqualFoldAscii(name, known)) return true;
    }
    return false;
  }

  bool MessageKey(const std::string& name) {
    if (name == "role") {
      next_ = Next::kRole;
    } else if (name == "parts") {
      out_->parts.clear();
      next_ = Next::kParts;
    } else if (name == "metadata") {
      next_ = Next::kMetadata;
    } else {
      if (Folds(name, {"role", "parts", "metadata"})) return false;
      next_ = Next::kIgnored;
    }
    return true;
  }

  bool EnvelopeKey(const std::string& name) {
    if (name == "type") {
      if (part_ != nullptr) return false;
      next_ = Next::kType;
    } else if (name == "data") {
      // The data is read into the record its type names, so it must come
      // after the type (as every writer puts it), and only once.
      if (part_ == nullptr || saw_data_) return false;
      saw_data_ = true;
      next_ = Next::kData;
    } else {
      if (Folds(name, {"type", "data"})) return false;
      next_ = Next::kIgnored;
    }
    return true;
  }

  bool DataKey(const std::string& name) {
    for (int i = 0; i < field_count_; ++i) {
      if (name == fields_[i].name) {
        field_ = fields_[i].target;
        next_ = Next::kField;
        return true;
      }
    }
    for (int i = 0; i < field_count_; ++i) {
      if (platform::text::EqualFoldAscii(name, fields_[i].name)) return false;
    }
    next_ = Next::kIgnored;
    return true;
  }

  // The part types of messages; any other is left to the general reader.
  bool StartPart(const std::string& type) {
    if (type == event::TextEvent::kType) {
      auto text = std::make_shared<event::TextEvent>();
      SetFields({{"text", &text->text}});
      part_ = std::move(text);
    } else if (type == event::ToolCallEvent::kType) {
      auto call = std::make_shared<event::ToolCallEvent>();
      SetFields({{"id", &call->id}, {"tool_name", &call->tool_name}, {"args_json", &call->args_json}});
      part_ = std::move(call);
    } else if (type == event::ToolResultEvent::kType) {
      auto result = std::make_shared<event::ToolResultEvent>();
      SetFields({{"tool_call_id", &result->tool_call_id},
                 {"tool_name", &result->tool_name},
                 {"result", &result->result},
                 {"error", &result->error}});
      part_ = std::move(result);
    } else if (type == event::MediaEvent::kType) {
      auto media = std::make_shared<event::MediaEvent>();
      SetFields({{"kind", &media->kind},
                 {"url", &media->url},
                 {"media_type", &media->media_type},
                 {"name", &media->display_name}});
      part_ = std::move(media);
    } else {
      return false;
    }
    return true;
  }

  void SetFields(std::initializer_list<Field> fields) {
    field_count_ = 0;
    for (const Field& field : fields) fields_[field_count_++] = field;
  }

  // Metadata is built as the parsed tree would hold it.
  bool MetaValue(json value) {
    json* parent = meta_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(value));
    } else {
      *meta_key_ = std::move(value);
    }
    return true;
  }

  bool MetaOpen(json container) {
    json* parent = meta_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(container));
      meta_.push_back(&parent->back());
    } else {
      *meta_key_ = std::move(container);
      meta_.push_back(meta_key_);
    }
    return true;
  }

  Message* out_;
  In in_ = In::kTop;
  Next next_ = Next::kNothing;
  int depth_ = 0;
  int skip_ = 0;  // > 0: inside an ignored member's value, that many levels deep

  event::EventPtr part_;  // the part being read, once its type is known
  Field fields_[4] = {};
  int field_count_ = 0;
  std::string* field_ = nullptr;  // the field of the value after a data key
  bool saw_data_ = false;

  std::vector<json*> meta_;   // the open containers of the metadata, innermost last
  json* meta_key_ = nullptr;  // in an open object: the member of the last key
};

}  // namespace

bool TryDecodeMessage(std::string_view text, Message* out) {
  MessageSax sax(out);
  try {
    return nlohmann::json::sax_parse(text.begin(), text.end(), &sax) && sax.done();
  } catch (...) {
    // The general reader reports whatever this was.
    return false;
  }
}

}  // namespace kelvar::core
