/*
 * Builds the Aho-Corasick tables in passes that must run in this order: the trie, then Renumber,
 * which gives the shallow states breadth-first ids and moves every per-state vector to them, then
 * failure links and inherited found_ entries, and last the dense table. Walk stands in for Next
 * until that table exists.
 */
#include "platform/text/form_automaton.h"

#include <algorithm>
#include <type_traits>

namespace platform::text {

// The root alone, with one all-kRoot row of dense_, so Next from kRoot always returns kRoot and
// nothing is ever found.
FormAutomaton::FormAutomaton()
    : dense_(256, kRoot),
      dense_states_(1),
      first_child_(1),
      next_sibling_(1),
      label_(1),
      fail_(1),
      found_(1),
      depth_(1) {}

// The root plus at most one state per byte of the strings bounds the vectors reserved here.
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
    // Empty strings add no state and do not count toward longest_; a repeated string walks
    // existing states and sets the same found_ entry again.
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
  const std::vector<State> order = Renumber();
  // Failure links breadth first, so that every shorter state has its link.
  fail_.assign(depth_.size(), kRoot);
  for (const State s : order) {
    if (s == kRoot) continue;
    // fail_[s] is shallower, so it came earlier in order and its found_ is already final.
    if (found_[s] == kRoot) found_[s] = found_[fail_[s]];
    for (State child = first_child_[s]; child != kRoot; child = next_sibling_[child]) {
      // With "ab" and "b", the state of "ab" fails through Walk(kRoot, 'b') to the state of "b",
      // so Shorter on "ab" gives "b".
      fail_[child] = Walk(fail_[s], label_[child]);
    }
  }
  dense_states_ = std::min<State>(kDenseStates, static_cast<State>(depth_.size()));
  dense_.assign(static_cast<size_t>(dense_states_) << 8, kRoot);
  for (State s = 0; s < dense_states_; ++s) {
    for (int c = 0; c < 256; ++c) {
      const auto byte = static_cast<unsigned char>(c);
      const State child = Child(s, byte);
      // A missing edge from a non-root state copies the row of fail_[s], which is shallower, so it
      // has a smaller breadth-first id and its row is already filled.
      const State next = child != kRoot || s == kRoot ? child : dense_[(static_cast<size_t>(fail_[s]) << 8) | byte];
      dense_[(static_cast<size_t>(s) << 8) | byte] = next;
    }
  }
}

FormAutomaton::State FormAutomaton::Walk(State s, unsigned char c) const {
  while (s != kRoot) {
    const State child = Child(s, c);
    if (child != kRoot) return child;
    s = fail_[s];
  }
  return root_[c];
}

std::vector<FormAutomaton::State> FormAutomaton::Renumber() {
  std::vector<State> order;
  order.reserve(depth_.size());
  // kRoot comes first, so it keeps id 0 after renaming and still means none.
  order.push_back(kRoot);
  for (size_t i = 0; i < order.size(); ++i) {
    const State s = order[i];
    if (s == kRoot) {
      for (const State child : root_) {
        if (child != kRoot) order.push_back(child);
      }
      continue;
    }
    for (State child = first_child_[s]; child != kRoot; child = next_sibling_[child]) order.push_back(child);
  }
  // The shallow states first, breadth first; the deep ones keep the order
  // they were made in, where a long string's states follow one another.
  const size_t shallow = std::min<size_t>(kDenseStates, order.size());
  std::vector<State> numbering(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shallow));
  std::vector<bool> taken(order.size(), false);
  for (const State s : numbering) taken[s] = true;
  for (State s = 0; s < order.size(); ++s) {
    if (!taken[s]) numbering.push_back(s);
  }
  std::vector<State> id(order.size());
  for (size_t i = 0; i < numbering.size(); ++i) id[numbering[i]] = static_cast<State>(i);
  // moved puts old state numbering[i]'s entry at new position i; renamed then maps the ids stored
  // in those entries, which label_ and depth_ lack.
  auto moved = [&](const auto& old) {
    std::remove_cvref_t<decltype(old)> out(old.size());
    for (size_t i = 0; i < numbering.size(); ++i) out[i] = old[numbering[i]];
    return out;
  };
  auto renamed = [&](std::vector<State> states) {
    for (State& s : states) s = id[s];
    return states;
  };
  first_child_ = renamed(moved(first_child_));
  next_sibling_ = renamed(moved(next_sibling_));
  found_ = renamed(moved(found_));
  label_ = moved(label_);
  depth_ = moved(depth_);
  for (State& child : root_) child = id[child];
  for (State& s : order) s = id[s];
  return order;
}

}  // namespace platform::text
