// -----------------------------------------------------------------------------
// File: form_automaton.h
// -----------------------------------------------------------------------------
//
// An automaton that finds many byte strings at once in a stream of symbols,
// one symbol at a time (Aho-Corasick): after each symbol it tells the longest
// string that ends there, and the shorter ones through Shorter. Each symbol
// costs constant time amortized whatever the strings are, and building costs
// time linear in their total size.
//
// Symbols are bytes (0-255); any other symbol matches nothing and ends every
// match in progress.
//
// Example:
//
//   FormAutomaton automaton({"secret", "cret!"});
//   FormAutomaton::State s = FormAutomaton::kRoot;
//   for (const char c : text) {
//     s = automaton.Next(s, static_cast<unsigned char>(c));
//     if (auto found = automaton.Found(s)) { /* a string of Depth(found) symbols ends here */ }
//   }
//
// Immutable once built; its members are thread-safe.

#ifndef PLATFORM_TEXT_FORM_AUTOMATON_H_
#define PLATFORM_TEXT_FORM_AUTOMATON_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::text {

class FormAutomaton {
 public:
  using State = uint32_t;
  static constexpr State kRoot = 0;

  // Matches nothing.
  FormAutomaton();
  explicit FormAutomaton(const std::vector<std::string_view>& strings);

  bool empty() const { return depth_.size() <= 1; }

  // Whether some string starts with the byte `c`.
  bool Starts(unsigned char c) const { return root_[c] != kRoot; }

  // The state after `symbol`: the longest tail of the symbols read so far
  // that begins one of the strings.
  State Next(State s, uint32_t symbol) const {
    if (symbol > 0xFF) return kRoot;
    const auto c = static_cast<unsigned char>(symbol);
    while (s >= dense_states_) {
      const State child = Child(s, c);
      if (child != kRoot) return child;
      s = fail_[s];
    }
    return dense_[(static_cast<size_t>(s) << 8) | c];
  }

  // How many symbols the tail of `s` holds.
  uint32_t Depth(State s) const { return depth_[s]; }

  // The state of the longest string that ends at `s`, or kRoot.
  State Found(State s) const { return found_[s]; }

  // The state of the next shorter string that ends where `found` (a state
  // Found returned) ends, or kRoot.
  State Shorter(State found) const { return found_[fail_[found]]; }

  // The size of the longest string.
  uint32_t Longest() const { return longest_; }

 private:
  // Inline with Next: it runs for every move from a state past the table.
  State Child(State s, unsigned char c) const {
    if (s == kRoot) return root_[c];
    for (State child = first_child_[s]; child != kRoot; child = next_sibling_[child]) {
      if (label_[child] == c) return child;
    }
    return kRoot;
  }

  // The most states whose every move is a table look-up (256 KiB at most):
  // the shallow states are numbered first, breadth first, and ordinary text
  // spends nearly all its steps in them.
  static constexpr State kDenseStates = 256;

  // The move of Next from `s` through the trie and the failure links; for
  // building, before the table exists.
  State Walk(State s, unsigned char c) const;
  // Numbers the trie's shallow states first; returns every state breadth
  // first.
  std::vector<State> Renumber();

  std::array<State, 256> root_{};  // the root's children, dense: most symbols start there
  std::vector<State> dense_;       // Next for the first dense_states_ states, 256 each
  State dense_states_ = 0;
  std::vector<State> first_child_;  // kRoot: none
  std::vector<State> next_sibling_;
  std::vector<unsigned char> label_;  // of the edge into each state
  std::vector<State> fail_;
  std::vector<State> found_;
  std::vector<uint32_t> depth_;
  uint32_t longest_ = 0;
};

}  // namespace platform::text

#endif  // PLATFORM_TEXT_FORM_AUTOMATON_H_
