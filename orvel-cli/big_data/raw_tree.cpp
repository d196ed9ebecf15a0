/*
 * Indexes a JSON text in one pass without decoding it. Parse reserves a node table sized by
 * CountValues, then Builder scans the text with an explicit stack of open containers and appends
 * one Node per value in document order. Each node records its kind, byte span, member-name span,
 * child count and the index just past its subtree. The accessors below read names and strings back
 * out of the text on demand, and unescape only when a span holds an escape or invalid UTF-8.
 * AppendUnescapedJSON turns an escaped body into UTF-8, repairing lone surrogates and bad bytes.
 */
#include "orvel-cli/big_data/raw_tree.h"

#include <limits>
#include <string>

#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace orvel::big_data {
namespace {

using platform::text::HexValue;

// Value refuses to open a container when this many are already open; the error reads "exceeded max
// depth".
constexpr size_t kMaxDepth = 10000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of four hex digits at `at`, from 0 to 0xFFFF, or -1 when fewer than four bytes remain
// or one of them is not hex; for example, "00e9" gives 233.
int Hex4(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int d = HexValue(s[at + k]);
    if (d < 0) return -1;
    v = v << 4 | d;
  }
  return v;
}

// An upper bound of the values in `text`: one per comma and per opening
// bracket outside strings, plus one. Only structure is looked at; Parse
// checks the grammar.
size_t CountValues(std::string_view text) {
  // Example: [1,2] counts '[' and ',' plus one, which is 3 and exactly its nodes. [] counts 2 for
  // its one node, so the bound can exceed what valid JSON needs but never falls short of it.
  size_t count = 1;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // A backslash skips the next byte, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == ',' || c == '[' || c == '{') {
      ++count;
    }
  }
  return count;
}

}  // namespace

// The scanner keeps its own stack of open containers instead of recursing, so
// a deeply nested answer cannot overflow the thread's stack.
class RawTree::Builder {
 public:
  explicit Builder(std::string_view text, std::vector<Node>* nodes) : text_(text), nodes_(nodes) {}

  // Alternates between reading one value and closing containers. After a scalar or an empty
  // container, the inner loop pops every container whose closing bracket follows. At a comma it
  // reads the next member name (for objects) and goes back for the next value.
  platform::Status Run() {
    SkipSpace();
    for (;;) {
      if (!Value()) return Failure();
      if (opened_) {  // a container began: its first element comes next
        opened_ = false;
        continue;
      }
      // Close every container whose end follows.
      for (;;) {
        // With nothing open, the top-level value is complete and only whitespace may follow, so
        // "[1] 2" fails at offset 4.
        if (open_.empty()) {
          SkipSpace();
          if (pos_ != text_.size()) return Fail("invalid character after top-level value");
          return platform::OkStatus();
        }
        SkipSpace();
        // Fail at the end of the text always yields "unexpected end of JSON input", so no reason
        // is needed here.
        if (AtEnd()) return Fail("");
        Node& parent = (*nodes_)[open_.back()];
        const char close = parent.kind == RawKind::kObject ? '}' : ']';
        if (text_[pos_] == close) {
          ++pos_;
          CloseTop();
          continue;
        }
        if (text_[pos_] != ',') {
          return Fail(parent.kind == RawKind::kObject ? "invalid character after object key:value pair"
                                                      : "invalid character after array element");
        }
        ++pos_;
        SkipSpace();
        if (parent.kind == RawKind::kObject && !MemberName()) return Failure();
        break;
      }
    }
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Any failure at the end of the text is reported as unexpected end, which is why callers pass an
  // empty reason there; elsewhere the message carries the byte offset pos_.
  platform::Status Fail(const char* what) {
    if (AtEnd()) return platform::Error("unexpected end of JSON input");
    return platform::Error("invalid JSON at offset " + std::to_string(pos_) + ": " + what);
  }
  platform::Status Failure() { return error_; }
  // Value and the token readers return bool, so the status is kept in error_ for Run to return
  // through Failure.
  bool Record(const char* what) {
    error_ = Fail(what);
    return false;
  }

  // Appends a node that begins at pos_ and hands it the member name read last, then clears that
  // name so the next value has none. It also counts the node as a child of the innermost open
  // container, and returns the new node's index.
  uint32_t Push(RawKind kind) {
    Node node;
    node.kind = kind;
    node.begin = static_cast<uint32_t>(pos_);
    node.key_begin = pending_key_begin_;
    node.key_len = pending_key_len_;
    node.key_escaped = pending_key_escaped_;
    pending_key_begin_ = pending_key_len_ = 0;
    pending_key_escaped_ = false;
    if (!open_.empty()) ++(*nodes_)[open_.back()].count;
    nodes_->push_back(node);
    return static_cast<uint32_t>(nodes_->size() - 1);
  }

  // Called once the value's last byte is consumed. len spans the whole value text, and next is the
  // index the following sibling will get, since every descendant was pushed before this point.
  void Finish(uint32_t index) {
    Node& node = (*nodes_)[index];
    node.len = static_cast<uint32_t>(pos_ - node.begin);
    node.next = static_cast<uint32_t>(nodes_->size());
  }

  void CloseTop() {
    Finish(open_.back());
    open_.pop_back();
  }

  // A value at the current position; containers stay open (their first
  // member name is read) and are closed by Run.
  bool Value() {
    SkipSpace();
    if (AtEnd()) return Record("");
    const char c = text_[pos_];
    if (c == '{' || c == '[') {
      if (open_.size() >= kMaxDepth) return Record("exceeded max depth");
      const uint32_t index = Push(c == '{' ? RawKind::kObject : RawKind::kArray);
      ++pos_;
      SkipSpace();
      // An empty container is finished at once and never goes on open_, so Run moves straight on
      // to closing its parent.
      if (!AtEnd() && text_[pos_] == (c == '{' ? '}' : ']')) {
        ++pos_;
        Finish(index);
        return true;
      }
      // Only non-empty containers stay open; opened_ tells Run that the next Value is this
      // container's first element, not a sibling of it.
      open_.push_back(index);
      opened_ = true;
      return c == '{' ? MemberName() : true;
    }
    if (c == '"') {
      const uint32_t index = Push(RawKind::kString);
      bool escaped = false;
      if (!StringToken(&escaped)) return false;
      (*nodes_)[index].escaped = escaped;
      Finish(index);
      return true;
    }
    if (c == '-' || IsDigit(c)) {
      const uint32_t index = Push(RawKind::kNumber);
      if (!Number()) return false;
      Finish(index);
      return true;
    }
    // The first byte picks the literal. The node is pushed before the remaining bytes are checked,
    // and a mismatch such as "[tru]" fails at the offending byte, offset 4.
    for (std::string_view lit : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (c != lit[0]) continue;
      const uint32_t index = Push(lit[0] == 'n' ? RawKind::kNull : RawKind::kBool);
      for (char want : lit) {
        if (AtEnd() || text_[pos_] != want) return Record("invalid character in literal");
        ++pos_;
      }
      Finish(index);
      return true;
    }
    return Record("invalid character looking for beginning of value");
  }

  // A member name and its colon; the value follows.
  bool MemberName() {
    SkipSpace();
    if (AtEnd() || text_[pos_] != '"') return Record("invalid character looking for beginning of object key string");
    const size_t start = pos_;
    bool escaped = false;
    if (!StringToken(&escaped)) return false;
    // The key span excludes both quotes: for "ab" starting at offset 1, it begins at 2 with length
    // 2. It waits in the pending_key_ fields until Push gives it to the value node.
    pending_key_begin_ = static_cast<uint32_t>(start + 1);
    pending_key_len_ = static_cast<uint32_t>(pos_ - start - 2);
    pending_key_escaped_ = escaped;
    SkipSpace();
    if (AtEnd() || text_[pos_] != ':') return Record("invalid character after object key");
    ++pos_;
    return true;
  }

  // Reads a quoted string from its opening quote and leaves pos_ just past the closing one.
  // Escapes are validated but not decoded; *escaped tells later readers that the raw span needs
  // AppendUnescapedJSON.
  bool StringToken(bool* escaped) {
    ++pos_;  // the opening quote
    for (;;) {
      if (AtEnd()) return Record("");
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw control bytes below 0x20 must be escaped; bytes from 0x80 upward pass here unchecked.
      if (c < 0x20) return Record("invalid character in string literal");
      if (c == '\\') {
        *escaped = true;
        ++pos_;
        if (AtEnd()) return Record("");
        const char e = text_[pos_];
        if (e == 'u') {
          if (Hex4(text_, pos_ + 1) < 0) {
            if (pos_ + 5 > text_.size()) {
              pos_ = text_.size();
              return Record("");
            }
            return Record("invalid character in \\u hexadecimal character escape");
          }
          pos_ += 5;
          continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
          return Record("invalid character in string escape code");
        }
        ++pos_;
        continue;
      }
      ++pos_;
    }
  }

  bool Digits() {
    if (AtEnd()) return Record("");
    if (!IsDigit(text_[pos_])) return Record("invalid character in numeric literal");
    while (!AtEnd() && IsDigit(text_[pos_])) ++pos_;
    return true;
  }

  // Follows the JSON number grammar without converting the value. A lone 0 ends the integer part,
  // so in "[01]" the 1 is left for Run, which fails at offset 2. A bare "-", "1." and "1e" each
  // fail in Digits.
  bool Number() {
    if (text_[pos_] == '-') ++pos_;
    if (AtEnd()) return Record("");
    if (text_[pos_] == '0') {
      ++pos_;
    } else if (!Digits()) {
      return false;
    }
    if (!AtEnd() && text_[pos_] == '.') {
      ++pos_;
      if (!Digits()) return false;
    }
    if (!AtEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!AtEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!Digits()) return false;
    }
    return true;
  }

  std::string_view text_;
  std::vector<Node>* nodes_;
  std::vector<uint32_t> open_;
  size_t pos_ = 0;
  uint32_t pending_key_begin_ = 0;
  uint32_t pending_key_len_ = 0;
  bool pending_key_escaped_ = false;
  bool opened_ = false;
  platform::Status error_ = platform::OkStatus();
};

platform::Result<RawTree> RawTree::Parse(std::string_view text) {
  // Node offsets and lengths are uint32_t, so a text of that many bytes or more is refused before
  // indexing.
  if (text.size() >= std::numeric_limits<uint32_t>::max()) return platform::Error("json: document too large");
  RawTree tree;
  tree.text_ = text;
  // The table is sized exactly before it is filled: growing it by doubling
  // would briefly hold one and a half copies of it, which for a 64 MiB answer
  // of small cells is more than the answer itself.
  tree.nodes_.reserve(CountValues(text));
  Builder builder(text, &tree.nodes_);
  PLATFORM_RETURN_IF_ERROR(builder.Run());
  return tree;
}

// Returns the name's bytes as they stand when it has no escapes and is valid UTF-8; otherwise it
// decodes escapes and replaces invalid bytes.
std::string RawTree::Key(uint32_t node) const {
  const Node& n = nodes_[node];
  const std::string_view body = text_.substr(n.key_begin, n.key_len);
  if (!n.key_escaped && platform::text::IsValidUtf8(body)) return std::string(body);
  std::string out;
  AppendUnescapedJSON(&out, body);
  return out;
}

bool RawTree::KeyEquals(uint32_t node, std::string_view name) const {
  const Node& n = nodes_[node];
  // Without escapes, the raw span is compared directly, with no copy.
  if (!n.key_escaped) return text_.substr(n.key_begin, n.key_len) == name;
  return Key(node) == name;
}

std::string RawTree::String(uint32_t node) const {
  const Node& n = nodes_[node];
  // A node that is not a string gives an empty result; the body drops the two quotes, hence len -
  // 2.
  if (n.kind != RawKind::kString) return "";
  const std::string_view body = text_.substr(n.begin + 1, n.len - 2);
  if (!n.escaped && platform::text::IsValidUtf8(body)) return std::string(body);
  std::string out;
  AppendUnescapedJSON(&out, body);
  return out;
}

// Walks every child and keeps the last one whose name matches, so among duplicate names the later
// member wins. Returns nullopt for a non-object or when nothing matches.
std::optional<uint32_t> RawTree::Member(uint32_t object, std::string_view name) const {
  if (Kind(object) != RawKind::kObject) return std::nullopt;
  std::optional<uint32_t> found;
  uint32_t child = FirstChild(object);
  for (uint32_t k = 0; k < Count(object); ++k, child = Next(child)) {
    if (KeyEquals(child, name)) found = child;
  }
  return found;
}

void AppendUnescapedJSON(std::string* out, std::string_view body) {
  std::string raw;  // bytes before UTF-8 repair
  raw.reserve(body.size());
  for (size_t i = 0; i < body.size();) {
    const char c = body[i];
    // A final lone backslash is kept as it stands.
    if (c != '\\' || i + 1 >= body.size()) {
      raw.push_back(c);
      ++i;
      continue;
    }
    const char e = body[i + 1];
    i += 2;
    switch (e) {
      case 'b': raw.push_back('\b'); break;
      case 'f': raw.push_back('\f'); break;
      case 'n': raw.push_back('\n'); break;
      case 'r': raw.push_back('\r'); break;
      case 't': raw.push_back('\t'); break;
      case 'u': {
        int cp = Hex4(body, i);
        // Without four hex digits, only the 'u' is kept (the backslash is dropped), and the bytes
        // that follow are copied literally.
        if (cp < 0) {
          raw.push_back('u');
          break;
        }
        i += 4;
        char32_t rune = static_cast<char32_t>(cp);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          const int low = (i + 1 < body.size() && body[i] == '\\' && body[i + 1] == 'u') ? Hex4(body, i + 2) : -1;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            rune = 0x10000 + ((static_cast<char32_t>(cp) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            i += 6;
          } else {
            rune = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          rune = 0xFFFD;
        }
        platform::text::AppendRune(&raw, rune);
        break;
      }
      default: raw.push_back(e); break;
    }
  }
  // Raw bytes and decoded escapes may together form invalid UTF-8, which ToValidUtf8 repairs as
  // the last step.
  out->append(platform::text::ToValidUtf8(raw));
}

}  // namespace orvel::big_data
