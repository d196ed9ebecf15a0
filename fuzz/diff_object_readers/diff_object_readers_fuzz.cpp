// The raw readers against the tree: on the same text, RawObjectReader,
// SplitObject with FindMember, and RawIndex (numbers in a double's range, as
// when they stand in for the tree) must take what Parse takes and find the
// same member by every name that the tree's reader would look up, in any
// letter case.

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "platform/json/json.h"
#include "platform/json/raw_index.h"

namespace {

namespace pj = platform::json;

std::string ErrorText(const platform::Status& st) { return st.ok() ? "" : st.error().text(); }

// The value a raw reader found, as the tree holds it; nullopt for none.
std::optional<nlohmann::json> FromRaw(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  auto value = pj::Parse(*raw);
  FUZZ_CHECK(value.ok());  // a member of a valid text is valid
  return *value;
}

// The names to look up: each member's own name, in lower and upper case too,
// and a few fixed ones.
std::vector<std::string> Names(const nlohmann::json& object) {
  std::vector<std::string> names = {"a", "A", "text", "id"};
  int taken = 0;
  for (const auto& [key, value] : object.items()) {
    if (++taken > 6) break;
    std::string lower = key, upper = key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.insert(names.end(), {key, lower, upper});
  }
  return names;
}

void CompareLookups(std::string_view text, const nlohmann::json& tree) {
  auto dom = pj::ObjectReader::Make(tree, "rec");
  auto raw = pj::RawObjectReader::Make(text, "rec", pj::Numbers::kDouble);
  auto members = pj::SplitObject(text, "rec", pj::Numbers::kDouble);
  auto index = pj::RawIndex::Parse(text, pj::Numbers::kDouble);
  FUZZ_CHECK(dom.ok() && raw.ok() && members.ok() && index.ok());
  for (const std::string& name : Names(tree)) {
    // A record's member (JSON null reads as absent).
    const nlohmann::json* in_tree = dom->Find(name);
    const std::optional<nlohmann::json> want = in_tree ? std::optional(*in_tree) : std::nullopt;
    auto not_null = [](std::optional<nlohmann::json> v) { return v && !v->is_null() ? v : std::nullopt; };
    const pj::RawMember* in_reader = raw->Member(name);
    FUZZ_CHECK(not_null(FromRaw(in_reader ? std::optional(in_reader->raw) : std::nullopt)) == want);
    const pj::RawMember* in_split = pj::FindMember(*members, name, pj::Match::kRecord);
    FUZZ_CHECK(not_null(FromRaw(in_split ? std::optional(in_split->raw) : std::nullopt)) == want);
    auto in_index = index->Member(pj::RawIndex::kRoot, name, pj::Match::kRecord);
    FUZZ_CHECK(not_null(FromRaw(in_index ? std::optional(index->Raw(*in_index)) : std::nullopt)) == want);

    // A lookup by exact name.
    auto it = tree.find(name);
    const std::optional<nlohmann::json> exact = it != tree.end() ? std::optional(*it) : std::nullopt;
    FUZZ_CHECK(FromRaw(pj::MemberValue(text, name, pj::Match::kExact)) == exact);
    auto in_index_exact = index->Member(pj::RawIndex::kRoot, name, pj::Match::kExact);
    FUZZ_CHECK(FromRaw(in_index_exact ? std::optional(index->Raw(*in_index_exact)) : std::nullopt) == exact);

    // The typed reads.
    std::string s1, s2;
    FUZZ_CHECK(ErrorText(dom->Get(name, &s1)) == ErrorText(raw->Get(name, &s2)));
    FUZZ_CHECK(s1 == s2);
    int64_t i1 = 0, i2 = 0;
    FUZZ_CHECK(ErrorText(dom->Get(name, &i1)) == ErrorText(raw->Get(name, &i2)));
    FUZZ_CHECK(i1 == i2);
    bool b1 = false, b2 = false;
    FUZZ_CHECK(ErrorText(dom->Get(name, &b1)) == ErrorText(raw->Get(name, &b2)));
    FUZZ_CHECK(b1 == b2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  auto tree = pj::Parse(text);
  // What is JSON: every reader takes what Parse takes, with its errors.
  const std::string want = tree.ok() ? "" : tree.error().text();
  FUZZ_CHECK(ErrorText(pj::Validate(text, pj::Numbers::kDouble)) == want);
  auto index = pj::RawIndex::Parse(text, pj::Numbers::kDouble);
  FUZZ_CHECK((index.ok() ? "" : index.error().text()) == want);
  auto members = pj::SplitObject(text, "rec", pj::Numbers::kDouble);
  if (!tree.ok()) {
    FUZZ_CHECK(!members.ok() && members.error().text() == want);
    return 0;
  }
  FUZZ_CHECK(members.ok() == (tree->is_object() || tree->is_null()));
  if (tree->is_object()) CompareLookups(text, *tree);
  return 0;
}
