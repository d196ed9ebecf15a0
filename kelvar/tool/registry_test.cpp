/*
 * Tests MemoryRegistry through a minimal Definition whose description carries a tag, so two
 * definitions with the same name can be told apart in listings. Covers Replace versus Register,
 * listing order and case-sensitive lookup. Also covers ignoring null and unnamed definitions, and
 * removal with Disable.
 */
#include "kelvar/tool/registry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelvar::tool {
namespace {

// A definition that only has a name and a tag to tell instances apart.
class Named final : public Definition {
 public:
  Named(std::string name, std::string tag) : name_(std::move(name)), tag_(std::move(tag)) {}
  std::string Description() const override { return tag_; }
  platform::Result<core::ToolResult> Invoke(const platform::cancel::Context&, const Request*) const override {
    return core::ToolResult{};
  }
  std::string Name() const override { return name_; }
  nlohmann::json Parameters() const override { return nullptr; }

 private:
  std::string name_, tag_;
};

DefinitionPtr Def(std::string name, std::string tag = "") {
  return std::make_shared<Named>(std::move(name), std::move(tag));
}

// Lists name=tag in Definitions order, so one comparison checks both the order and which instance
// won.
std::vector<std::string> Tags(const Registry& registry) {
  std::vector<std::string> tags;
  for (const DefinitionPtr& def : registry.Definitions()) tags.push_back(def->Name() + "=" + def->Description());
  return tags;
}

TEST(RegistryTest, ReplaceKeepsFirstPositionAndLatestDefinition) {
  auto registry = MakeRegistry();
  EXPECT_TRUE(registry->Definitions().empty());
  registry->Replace(Def("a", "1"));
  registry->Replace(Def("b", "1"));
  // Replacing a keeps it in first place with the new tag. The empty name and the null pointer are
  // dropped, leaving two entries.
  registry->Replace(Def("a", "2"));
  registry->Replace(Def("", "ignored"));
  registry->Replace(nullptr);
  EXPECT_EQ(Tags(*registry), (std::vector<std::string>{"a=2", "b=1"}));
  EXPECT_EQ(registry->Lookup("a")->Description(), "2");
  EXPECT_EQ(registry->Lookup("A"), nullptr);
  EXPECT_EQ(registry->Names(), (std::vector<std::string>{"a", "b"}));
}

TEST(RegistryTest, RegisterKeepsTakenNamesAndDisableRemoves) {
  auto registry = MakeRegistry();
  registry->Register(Def("a", "1"));
  // Register leaves the first a, tag 1, in place. Disable of an unknown name does nothing.
  registry->Register(Def("a", "2"));
  registry->Register(Def("b", "1"));
  registry->Disable("a");
  registry->Disable("missing");
  EXPECT_EQ(Tags(*registry), std::vector<std::string>{"b=1"});
  // A removed name that is put back lands at the end, after b, because Disable also dropped it
  // from the order.
  registry->Replace(Def("a", "3"));
  EXPECT_EQ(registry->Names(), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace kelvar::tool
