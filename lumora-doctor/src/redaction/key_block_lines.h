// -----------------------------------------------------------------------------
// File: key_block_lines.h
// -----------------------------------------------------------------------------
//
// The key rules of redact.h for text shown line by line as it arrives (a
// command's output): a private key's body spans lines, and no line of it
// alone shows that it is secret. Fed each line in order, without its line
// break, KeyBlockLines tells how to show it: as it is (the line rules then
// apply; they mask what follows a key's first armour line on that same
// line), as "<redacted>" (the first line of a body), or not at all (the
// body's further lines). The armour lines are shown, and a block never
// closed hides every line after its first, as RedactKeyBlocks does to a
// text that ends inside one. The private lines of a PuTTY key file go the
// same way, from "Private-Lines: N" up to "Private-MAC:".
//
// Example:
//
//   KeyBlockLines blocks;
//   for (const std::string& line : lines) {
//     if (std::optional<std::string> shown = blocks.Next(line)) Show(*shown);
//   }

#ifndef LUMORA_DOCTOR_SRC_REDACTION_KEY_BLOCK_LINES_H_
#define LUMORA_DOCTOR_SRC_REDACTION_KEY_BLOCK_LINES_H_

#include <optional>
#include <string>
#include <string_view>

namespace lumora_doctor::redaction {

class KeyBlockLines {
 public:
  // How to show `line`, the next line of the text: nullopt for a line not to
  // be shown.
  std::optional<std::string> Next(std::string_view line);

  // True while the lines fed so far end inside a key's body: a piece of the
  // next line must not be shown before the whole line is known.
  bool InBody() const { return block_ != Block::kNone; }

 private:
  enum class Block { kNone, kPem, kPutty };

  Block block_ = Block::kNone;
  bool body_shown_ = false;  // the "<redacted>" of the open block is out
};

}  // namespace lumora_doctor::redaction

#endif  // LUMORA_DOCTOR_SRC_REDACTION_KEY_BLOCK_LINES_H_
