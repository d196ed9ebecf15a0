#include "platform/text/secret_stream.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

#include "platform/text/escape_reader.h"
#include "platform/text/form_automaton.h"
#include "platform/text/hex.h"
#include "platform/text/secret_forms.h"

namespace platform::text {
namespace {

using State = FormAutomaton::State;
constexpr State kRoot = FormAutomaton::kRoot;
constexpr State kNoState = std::numeric_limits<State>::max();
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// Passing over the bytes that begin no form pays where they come in long
// runs; where starters are dense (digits, with hex forms known) its branch
// guesses wrong at every other byte, and stepping through the root costs
// less. A pass shorter than kShortPass bytes steps the next kStepSpan bytes.
constexpr size_t kShortPass = 4;
constexpr size_t kStepSpan = 32;

// One occurrence of a form: the bytes [start, end) of the text, and whether
// the line breaks in them follow the mask.
struct Occurrence {
  uint64_t start;
  uint64_t end;
  bool keep_breaks;
};

// Leftmost first; of two that start at one place, the longer.
struct Later {
  bool operator()(const Occurrence& a, const Occurrence& b) const {
    return a.start != b.start ? a.start > b.start : a.end < b.end;
  }
};

// An automaton run over the symbols the escape reader reads, with the start
// of each recent symbol so that a form found can be placed in the text.
class Track {
 public:
  explicit Track(const FormAutomaton& automaton) : automaton_(&automaton) {
    if (automaton.empty()) return;
    size_t size = 1;
    while (size <= automaton.Longest()) size *= 2;
    starts_ = std::make_unique<uint64_t[]>(size);  // NOLINT(modernize-avoid-c-arrays): a ring
    ring_mask_ = size - 1;
  }

  bool active() const { return starts_ != nullptr; }
  State state() const { return state_; }
  uint32_t depth() const { return automaton_->Depth(state_); }
  // Where the form under way started; only while depth() > 0.
  uint64_t UnderWayStart() const { return StartOf(depth()); }

  // Reads one symbol; returns the state to report from. `known` is the
  // state after `symbol` from `from`, already computed over the bytes.
  State Read(uint32_t symbol, uint64_t start, State from = kRoot, State known = kNoState) {
    starts_[count_ & ring_mask_] = start;
    ++count_;
    state_ = known != kNoState && from == state_ ? known : automaton_->Next(state_, symbol);
    return state_;
  }
  void Reset() { state_ = kRoot; }
  // Reads `count` symbols of one byte each, the last ending at `end`, after
  // which the state is `next`. Only the starts a form under way can ask for
  // are written: those of the last Depth(next) symbols, which are the bytes
  // just before `end` (a form under way never spans a byte passed over at
  // the root).
  void Advance(State next, uint64_t count, uint64_t end) {
    count_ += count;
    state_ = next;
    const uint64_t written = std::min<uint64_t>(count, automaton_->Depth(next));
    for (uint64_t j = 1; j <= written; ++j) starts_[(count_ - j) & ring_mask_] = end - j;
  }

  // Where a form of `depth` symbols that ends at the last symbol read starts.
  uint64_t StartOf(uint32_t depth) const { return starts_[(count_ - depth) & ring_mask_]; }

  const FormAutomaton& automaton() const { return *automaton_; }

 private:
  const FormAutomaton* automaton_;
  std::unique_ptr<uint64_t[]> starts_;  // NOLINT(modernize-avoid-c-arrays)
  uint64_t ring_mask_ = 0;
  uint64_t count_ = 0;
  State state_ = kRoot;
};

}  // namespace

// Runs, byte by byte, the forms over the bytes as they are and over what the
// escape reader reads from them, and masks the occurrences found from left
// to right: an occurrence is masked once no form still under way could start
// before it (or at it and end later).
class SecretStream::Scan {
 public:
  Scan(std::shared_ptr<const SecretForms> forms, std::string mask)
      : forms_(std::move(forms)), mask_(std::move(mask)), plain_(forms_->plain()), lined_(forms_->lined()) {}

  std::string Feed(std::string_view piece) {
    // The text since base_ is the piece alone when nothing is held back, so
    // that a whole text is masked without a copy.
    if (held_.empty()) {
      base_ = pos_;
      text_ = piece;
    } else {
      held_.append(piece);
      text_ = held_;
    }
    std::string out;
    out.reserve(piece.size());
    const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t n = text_.size();
    for (size_t i = pos_ - base_; i < n;) {
      if (AtRoot() && Skip(data, n, &i, &out)) continue;
      if (Alike() && StepAlike(data, n, &i, &out)) continue;
      if (i == n) break;
      if (const size_t k = PassEscape(data, n, i); k > 0) {
        i += k;
        pos_ += k;
        continue;
      }
      Step(data[i++]);
      if (!found_.empty()) Resolve(Earliest(), &out);
    }
    const uint64_t earliest = Earliest();
    Resolve(earliest, &out);
    Pass(std::max(emitted_, earliest), &out);
    Keep();
    return out;
  }

  std::string Finish() {
    std::string out;
    text_ = held_;
    reader_.End(&symbols_);
    ReadSymbols();
    Resolve(kNoLimit, &out);
    Pass(pos_, &out);
    return out;
  }

  const std::shared_ptr<const SecretForms>& forms() const { return forms_; }
  const std::string& mask() const { return mask_; }

 private:
  enum class Split { kNone, kAfterCr, kAfterBreak };

  // With no form under way, passes over the bytes at data[*i] on that start
  // nothing: bytes that begin no form as they are or escaped, and repeats
  // of a backslash or percent sign the reader waits on. Returns whether it
  // moved.
  bool Skip(const unsigned char* data, size_t n, size_t* i, std::string* out) {
    const size_t from = *i;
    if (reader_.idle()) {
      if (!found_.empty()) Resolve(pos_, out);
      while (*i < n && !forms_->Starts(data[*i])) ++*i;
    } else if (!forms_->BeginsForm(data[*i])) {
      *i += reader_.SkipRepeats(data + *i, n - *i, pos_);
    }
    pos_ += *i - from;
    if (!found_.empty()) Resolve(Earliest(), out);
    return *i > from;
  }

  // Through text without escapes or line breaks both readings step alike:
  // one step serves both, and at the root with nothing found the bytes that
  // begin no form are passed over in a tight loop. Steps until an escape or
  // the end; returns whether it moved.
  bool StepAlike(const unsigned char* data, size_t n, size_t* i, std::string* out) {
    const FormAutomaton& plain = forms_->plain();
    const SecretForms& forms = *forms_;
    const size_t from = *i;
    size_t at = from;
    uint64_t stepped = 0;  // bytes read that the symbols' track has not been told of
    State state = raw_plain_;
    bool none_found = found_.empty();
    size_t step_until = from;  // where a pass over non-starting bytes is tried again
    while (at < n) {
      if (state == kRoot && none_found && at >= step_until) {
        const size_t before = at;
        while (at < n && !forms.Starts(data[at])) ++at;
        if (at == n) break;
        if (at - before < kShortPass) step_until = at + kStepSpan;
      }
      if (Escapes(data[at])) {
        // Both readings stand at the root here when nothing is under way.
        const size_t k = state == kRoot && none_found ? QuietEscape(data, n, at) : 0;
        if (k == 0) break;
        at += k;
        continue;
      }
      state = plain.Next(state, data[at]);
      ++stepped;
      ++at;
      const State found = plain.Found(state);
      if (found == kRoot && none_found) continue;
      plain_.Advance(state, stepped, base_ + at);
      stepped = 0;
      raw_plain_ = state;
      pos_ = base_ + at;
      if (found != kRoot) {
        ReportBytesFrom(plain, found, pos_, true);
        ReportFrom(plain_, found, pos_, true);
      }
      Resolve(Earliest(), out);
      none_found = found_.empty();
    }
    plain_.Advance(state, stepped, base_ + at);
    raw_plain_ = state;
    pos_ = base_ + at;
    *i = at;
    return at > from;
  }

  // With no form under way, nothing found and the reader idle, an escape
  // that is read to its end without a look past it (a percent escape of a
  // byte that starts no other escape, a short JSON escape, a "\uXXXX" of a
  // character outside the surrogates but '&') and of which no byte, as it
  // is or as read, begins a form leaves every reading at the root: it is
  // passed over whole. Returns its size, or 0 when it must be read byte by byte.
  size_t PassEscape(const unsigned char* data, size_t n, size_t i) const {
    if (!AtRoot() || !reader_.idle() || !found_.empty() || split_ != Split::kNone) return 0;
    return QuietEscape(data, n, i);
  }

  // The size of the escape at data[i] when it is read to its end without a
  // look past it and none of its bytes, as they are or as read, begins a
  // form; else 0.
  size_t QuietEscape(const unsigned char* data, size_t n, size_t i) const {
    const SecretForms& forms = *forms_;
    auto quiet = [&forms, data, i](size_t size) {
      for (size_t k = i; k < i + size; ++k) {
        if (forms.BeginsForm(data[k])) return false;
      }
      return true;
    };
    auto hex = [data](size_t at) { return HexValue(static_cast<char>(data[at])); };
    if (data[i] == '%') {
      if (n - i < 3 || hex(i + 1) < 0 || hex(i + 2) < 0) return 0;
      const auto v = static_cast<unsigned char>(hex(i + 1) * 16 + hex(i + 2));
      if (v == '%' || v == '\\' || v == '&' || forms.BeginsForm(v)) return 0;
      return quiet(3) ? 3 : 0;
    }
    if (data[i] != '\\' || n - i < 2) return 0;
    if (const int c = EscapeReader::ShortEscapeOf(data[i + 1]); c >= 0) {
      return !forms.BeginsForm(static_cast<unsigned char>(c)) && quiet(2) ? 2 : 0;
    }
    if (data[i + 1] != 'u' || n - i < 6) return 0;
    uint32_t unit = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
      if (hex(k) < 0) return 0;
      unit = unit * 16 + static_cast<uint32_t>(hex(k));
    }
    // A surrogate waits for its pair, an '&' starts a reference.
    if ((unit >= 0xD800 && unit <= 0xDFFF) || unit == '&') return 0;
    // Its UTF-8 bytes: a first byte by its size, then 10xxxxxx bytes.
    if (unit < 0x80) return !forms.BeginsForm(static_cast<unsigned char>(unit)) && quiet(6) ? 6 : 0;
    const bool two = unit < 0x800;
    const uint32_t first = two ? 0xC0 | (unit >> 6) : 0xE0 | (unit >> 12);
    if (forms.BeginsForm(static_cast<unsigned char>(first)) ||
        forms.BeginsForm(static_cast<unsigned char>(0x80 | (unit & 0x3F))) ||
        (!two && forms.BeginsForm(static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F))))) {
      return 0;
    }
    return quiet(6) ? 6 : 0;
  }

  // Both readings of the bytes stand in one state, no escape is being read
  // and no line break is under way, and no form holds a line break.
  bool Alike() const {
    return raw_plain_ == plain_.state() && split_ == Split::kNone && reader_.idle() && !lined_.active() &&
           plain_.active();
  }

  // Whether the reader may read `byte` as anything but itself, or the
  // matcher it as a line break.
  static bool Escapes(unsigned char byte) {
    return byte == '%' || byte == '\\' || byte == '&' || byte == '\r' || byte == '\n';
  }

  // No form is under way, over the bytes or over the symbols read.
  bool AtRoot() const {
    return raw_plain_ == kRoot && raw_lined_ == kRoot && plain_.state() == kRoot && lined_.state() == kRoot;
  }

  // No occurrence still to be found starts before this byte.
  uint64_t Earliest() const {
    uint64_t earliest = pos_;
    earliest = std::min<uint64_t>(earliest, pos_ - forms_->plain().Depth(raw_plain_));
    earliest = std::min<uint64_t>(earliest, pos_ - forms_->lined().Depth(raw_lined_));
    if (!reader_.idle()) earliest = std::min(earliest, reader_.PendingStart());
    if (plain_.depth() > 0) earliest = std::min(earliest, plain_.UnderWayStart());
    if (lined_.depth() > 0) earliest = std::min(earliest, lined_.UnderWayStart());
    return earliest;
  }

  void Step(unsigned char byte) {
    const uint64_t end = pos_ + 1;
    const State plain_from = raw_plain_;
    const State lined_from = raw_lined_;
    raw_plain_ = forms_->plain().Next(raw_plain_, byte);
    ReportBytes(forms_->plain(), raw_plain_, end, true);
    if (!forms_->lined().empty()) {
      raw_lined_ = forms_->lined().Next(raw_lined_, byte);
      ReportBytes(forms_->lined(), raw_lined_, end, false);
    }
    if (reader_.idle() && byte != '%' && byte != '\\' && byte != '&') {
      // Read as itself: the symbol's step is the byte's when both stand in
      // one state, as they do through any text without escapes.
      pos_ = end;
      const EscapeReader::Symbol symbol{byte, end - 1, end};
      ReadPlain(symbol, plain_from, raw_plain_);
      if (lined_.active()) {
        Report(lined_, lined_.Read(byte, symbol.start, lined_from, raw_lined_), end, false);
      }
      return;
    }
    reader_.Push(static_cast<char>(byte), pos_, &symbols_);
    pos_ = end;
    ReadSymbols();
  }

  void ReadSymbols() {
    for (const EscapeReader::Symbol& symbol : symbols_) {
      ReadPlain(symbol);
      if (lined_.active()) Report(lined_, lined_.Read(symbol.value, symbol.start), symbol.end, false);
    }
    symbols_.clear();
  }

  // A line break ("\n", "\r\n" or a lone "\r", as it is or escaped) and its
  // indentation between two symbols of a form are read past: a wrapped or
  // escaped line splits nothing.
  void ReadPlain(const EscapeReader::Symbol& symbol, State from = kRoot, State known = kNoState) {
    if (!plain_.active()) return;
    const uint32_t v = symbol.value;
    const bool indent = v == ' ' || v == '\t';
    const bool line_break = v == '\r' || v == '\n';
    if (split_ != Split::kNone) {
      if (v == '\n' && split_ == Split::kAfterCr && indented_ == 0) {
        split_ = Split::kAfterBreak;
        return;
      }
      if (indent && indented_ < SecretForms::kIndent) {
        ++indented_;
        return;
      }
      split_ = Split::kNone;
      indented_ = 0;
      if (indent || line_break) plain_.Reset();  // two breaks, or too deep an indentation
    } else if (line_break && plain_.depth() > 0) {
      split_ = v == '\r' ? Split::kAfterCr : Split::kAfterBreak;
      return;
    }
    Report(plain_, plain_.Read(v, symbol.start, from, known), symbol.end, true);
  }

  // Every form that ends at `s` and starts after what is masked already: a
  // shorter one may yet be masked when an occurrence masked before cuts the
  // longer one.
  void Report(const Track& track, State s, uint64_t end, bool keep_breaks) {
    const FormAutomaton& a = track.automaton();
    if (a.Found(s) != kRoot) ReportFrom(track, a.Found(s), end, keep_breaks);
  }

  void ReportFrom(const Track& track, State found, uint64_t end, bool keep_breaks) {
    const FormAutomaton& a = track.automaton();
    for (State f = found; f != kRoot; f = a.Shorter(f)) {
      const uint64_t start = track.StartOf(a.Depth(f));
      if (start >= emitted_) found_.push(Occurrence{start, end, keep_breaks});
    }
  }

  void ReportBytes(const FormAutomaton& a, State s, uint64_t end, bool keep_breaks) {
    if (a.Found(s) != kRoot) ReportBytesFrom(a, a.Found(s), end, keep_breaks);
  }

  void ReportBytesFrom(const FormAutomaton& a, State found, uint64_t end, bool keep_breaks) {
    for (State f = found; f != kRoot; f = a.Shorter(f)) {
      const uint64_t start = end - a.Depth(f);
      if (start >= emitted_) found_.push(Occurrence{start, end, keep_breaks});
    }
  }

  // Masks every occurrence found that starts before `earliest`, from left to right.
  void Resolve(uint64_t earliest, std::string* out) {
    while (!found_.empty()) {
      const Occurrence o = found_.top();
      if (o.start < emitted_) {
        found_.pop();
        continue;
      }
      if (o.start >= earliest) break;
      found_.pop();
      Pass(o.start, out);
      out->append(mask_);
      if (o.keep_breaks) {
        for (uint64_t p = o.start; p < o.end; ++p) {
          const char c = text_[p - base_];
          if (c == '\r' || c == '\n') out->push_back(c);
        }
      }
      emitted_ = o.end;
    }
  }

  // Passes the text up to `to` on as it is.
  void Pass(uint64_t to, std::string* out) {
    if (to <= emitted_) return;
    out->append(text_.substr(emitted_ - base_, to - emitted_));
    emitted_ = to;
  }

  // Keeps the text not passed on yet for the next piece. What is passed on
  // is dropped once it is a good share of what is held, so the held text
  // stays within twice the tail held back (and a few pages).
  void Keep() {
    const uint64_t done = emitted_ - base_;
    if (text_.data() != held_.data()) {
      held_.assign(text_.substr(done));
      base_ = emitted_;
    } else if (done >= 4096 && 2 * done >= held_.size()) {
      held_.erase(0, done);
      base_ = emitted_;
    }
    text_ = {};
  }

  std::shared_ptr<const SecretForms> forms_;
  std::string mask_;
  EscapeReader reader_;
  std::vector<EscapeReader::Symbol> symbols_;  // read from the last byte
  State raw_plain_ = kRoot;                    // the forms over the bytes as they are
  State raw_lined_ = kRoot;
  Track plain_;  // the forms over the symbols read, through line breaks
  Track lined_;
  Split split_ = Split::kNone;
  size_t indented_ = 0;
  std::priority_queue<Occurrence, std::vector<Occurrence>, Later> found_;
  std::string_view text_;  // the text from base_ on, while a piece is read
  std::string held_;       // what text_ views when it is not the piece itself
  uint64_t base_ = 0;      // where text_ and held_ start in the text
  uint64_t pos_ = 0;       // the bytes read
  uint64_t emitted_ = 0;   // the text up to here is masked and passed on
};

SecretStream::SecretStream(const KnownSecrets& secrets) {
  if (secrets.forms_ != nullptr) scan_ = std::make_unique<Scan>(secrets.forms_, secrets.mask_);
}

SecretStream::~SecretStream() = default;

std::string SecretStream::Feed(std::string_view piece) {
  return scan_ == nullptr ? std::string(piece) : scan_->Feed(piece);
}

std::string SecretStream::Finish() {
  if (scan_ == nullptr) return {};
  std::string out = scan_->Finish();
  scan_ = std::make_unique<Scan>(scan_->forms(), scan_->mask());
  return out;
}

}  // namespace platform::text
