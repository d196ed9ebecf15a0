#include "platform/text/form_automaton.h"

#include <algorithm>

namespace platform::text {

FormAutomaton::FormAutomaton() : first_child_(1), next_sibling_(1), label_(1), fail_(1), found_(1), depth_(1) {}

FormAutomaton::FormAutomaton(const std::vector<std::string_view>& strings) : FormAutomaton() {
  size_t total = 1;
  for (const std::string_view s : strings) total += s.size();
  first_child_.reserve(total);
  next_sibling_.reserve(total);
  label_.reserve(total);
  depth_.reserve(total);
  found_.reserve(total);
  // The trie; found_ marks where a string ends until the links below are known.
  for (const std::string_view s : strings) {
    if (s.empty()) continue;
    longest_ = std::max<uint32_t>(longest_, static_cast<uint32_t>(s.size()));
    State at = kRoot;
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      State child = Child(at, c);
      if (child == kRoot) {
        child = static_cast<State>(depth_.size());
        first_child_.push_back(kRoot);
        label_.push_back(c);
        depth_.push_back(depth_[at] + 1);
        found_.push_back(kRoot);
        if (at == kRoot) {
          root_[c] = child;
          next_sibling_.push_back(kRoot);
        } else {
          next_sibling_.push_back(first_child_[at]);
          first_child_[at] = child;
        }
      }
      at = child;
    }
    found_[at] = at;
  }
  // Failure links breadth first, so that every shorter state has its link.
  fail_.assign(depth_.size(), kRoot);
  std::vector<State> queue;
  queue.reserve(depth_.size());
  for (const State child : root_) {
    if (child != kRoot) queue.push_back(child);
  }
  for (size_t i = 0; i < queue.size(); ++i) {
    const State s = queue[i];
    if (found_[s] == kRoot) found_[s] = found_[fail_[s]];
    for (State child = first_child_[s]; child != kRoot; child = next_sibling_[child]) {
      fail_[child] = Next(fail_[s], label_[child]);
      queue.push_back(child);
    }
  }
}

}  // namespace platform::text
