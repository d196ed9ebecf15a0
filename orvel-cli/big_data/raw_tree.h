// -----------------------------------------------------------------------------
// File: raw_tree.h
// -----------------------------------------------------------------------------
//
// The index that the data commands read the platform's answers through: the
// shared exact-digit index of platform/json under the names this library
// uses. Analytics answers reach 64 MiB and carry numbers that a double cannot
// hold (1234567890123456789), so they are indexed once, never decoded into
// values; see platform/json/raw_index.h for the contract.
//
// Example:
//
//   auto tree = RawTree::Parse(text);           // text must outlive the tree
//   if (!tree.ok()) return tree.error();
//   if (auto items = tree->Member(RawTree::kRoot, "items")) ...

#ifndef ORVEL_CLI_BIG_DATA_RAW_TREE_H_
#define ORVEL_CLI_BIG_DATA_RAW_TREE_H_

#include "platform/json/raw_index.h"

namespace orvel::big_data {

using RawTree = platform::json::RawIndex;
using RawKind = platform::json::RawKind;

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_RAW_TREE_H_
