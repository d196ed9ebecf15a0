// -----------------------------------------------------------------------------
// File: file_secrets.h
// -----------------------------------------------------------------------------
//
// The secrets one credential file holds (found by the doctor's own masks:
// masked_values.h), masked wherever they stand in what another program
// printed of that file, whatever shape it gave them: `tail -n 3` of a key,
// `cut -d: -f5 ~/.pgpass`, `tr ':' ' '`. The mask a pattern needs (a whole
// .pgpass line, a key's BEGIN line) is then not needed, and the lines of
// ordinary files printed beside it are left alone.
//
//   * A private key's body: every run of kMinBodyRun or more of its
//     characters (blanks and line breaks aside) that the text holds, also
//     across a line break (a run may go on at the next line, not past an
//     empty one). Each piece of a run that lies on one line becomes
//     "<redacted>"; the line breaks stay. A line of the body shorter than
//     that is a value that may be a word (below).
//   * A value that may be an ordinary word: letters only or digits only and
//     shorter than kMinBodyRun, or shorter than kMinSecretLength
//     ("postgres", "1234", "x"). It is masked where it stands as a whole
//     word (no letter, digit or "_" touches it) on a line that shows the
//     file's entry: the rest of the line holds no letter at all ("pw",
//     "3:pw"), or holds another word of the file's line the value stands in
//     ("app" of "db:5432:*:app:pw" in "db 5432 * app pw"). The same word in
//     unrelated lines (a passwd entry, a log, prose) stays.
//   * Any other value ("pg-s3cret", "npm_AbCd1234"): everywhere, as it is
//     and in every form KnownSecrets knows (JSON escapes, percent-encoding,
//     base64, split over lines, ...), as "<redacted>".
//
// Example:
//
//   FileSecrets secrets;
//   secrets.AddValue("pg-s3cret", "db:5432:*:app:pg-s3cret");
//   secrets.AddKeyBody(body);
//   std::string shown = secrets.Mask(output);
//
// Text that arrives line by line (a command's output as it comes) is masked
// the same through FileSecrets::Lines, which holds a line back only while a
// run of a body may still reach into it from the lines to come.
//
// Fill a FileSecrets from one thread; once filled it may be read from
// several. A Lines stream belongs to one thread.

#ifndef LUMORA_DOCTOR_SRC_REDACTION_FILE_SECRETS_H_
#define LUMORA_DOCTOR_SRC_REDACTION_FILE_SECRETS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/text/known_secrets.h"

namespace lumora_doctor::redaction {

// The shortest run of a key's body that is masked as a piece of it.
inline constexpr size_t kMinBodyRun = 16;

// What a file's secret reads as in a command's output.
inline constexpr std::string_view kFileSecretMask = "<redacted>";

class FileSecrets {
 public:
  FileSecrets();

  // A secret value the masks found on a line of the file.
  struct Value {
    std::string value;
    std::string line;
  };
  // Takes `values` (blank values and values holding a line break aside).
  // The values masked everywhere are prepared once for each call: a file's
  // values are best given in one.
  void AddValues(const std::vector<Value>& values);
  void AddValue(std::string_view value, std::string_view line) {
    AddValues({Value{std::string(value), std::string(line)}});
  }
  // The body of a private key as the file holds it, line breaks included.
  void AddKeyBody(std::string_view body);

  bool empty() const { return anywhere_.empty() && words_.empty() && body_runs_.empty(); }
  // Whether text must be masked by whole lines: a word is told by the line
  // it stands on, a piece of a body by the lines around it. The values
  // masked everywhere need no line: a stream masks them as they come.
  bool NeedsWholeLines() const { return !words_.empty() || !body_runs_.empty(); }

  // The values masked everywhere, for a platform::text::SecretStream over
  // text that arrives in pieces; Lines does not mask these.
  const platform::text::KnownSecrets& anywhere() const { return anywhere_; }

  // `text` with every secret masked as above; unchanged when it shows none.
  std::string Mask(std::string_view text) const;

  // Masks bodies and words in a text fed a line at a time (each without its
  // line break; "\r\n", "\n" and a lone "\r" end a line), exactly as Mask
  // masks them in the whole text. The values masked everywhere are the
  // caller's to mask first (anywhere()).
  class Lines {
   public:
    explicit Lines(const FileSecrets& secrets) : secrets_(secrets) {}

    // The lines fed so far that no later line can change, masked, in order;
    // the rest is held back (a few characters' worth of lines at most, as
    // long as they could be the start of a body's run).
    std::vector<std::string> Push(std::string_view line);
    // The lines held back, masked as far as the lines so far tell: a run of
    // a body that goes on from them is masked from the next line on. For a
    // reader that cannot wait for that line (the text shown beside other
    // text, or quiet).
    std::vector<std::string> GiveUp() { return Release(true); }
    // The lines held back, masked; the stream may then take a new text.
    std::vector<std::string> Finish();
    // What Finish would give now; the stream stays as it is.
    std::vector<std::string> Held() const { return Lines(*this).Finish(); }

   private:
    std::vector<std::string> Release(bool all);

    const FileSecrets& secrets_;
    std::string before_;            // the last characters of the lines given back, unmasked
    std::deque<std::string> held_;  // lines not given back yet
  };

 private:
  // Whether `chars` (at most kMinBodyRun of them) stand together in a body.
  bool InBody(std::string_view chars) const;
  // Where the words of `line` are shown as their file's entry.
  void AddWordSpans(std::string_view line, std::vector<std::pair<size_t, size_t>>& spans) const;
  void AddWord(std::string_view value, std::string_view line);

  platform::text::KnownSecrets anywhere_;
  // Hashes of every run of 1 to kMinBodyRun characters of every body.
  std::unordered_set<uint64_t> body_runs_;
  // Each value that may be a word, with the other words of its file's lines.
  std::map<std::string, std::set<std::string>, std::less<>> words_;
};

}  // namespace lumora_doctor::redaction

#endif  // LUMORA_DOCTOR_SRC_REDACTION_FILE_SECRETS_H_
