// Shared fixture of the skill tool tests: a workspace folder served by a
// local file provider that may read and write it, and a run in it.

#ifndef KELVAR_TESTING_SKILL_FIXTURE_H_
#define KELVAR_TESTING_SKILL_FIXTURE_H_

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "fennix/fileprovider/local_file_provider.h"
#include "kelvar/core/local_store.h"
#include "kelvar/memory/scoped_provider.h"
#include "kelvar/middleware/skill_tool/config.h"
#include "kelvar/runtime/contexts.h"
#include "kelvar/testing/tool_fixture.h"

namespace kelvar::middleware::skill_tool::testing {

class SkillFixture : public kelvar::testing::WorkspaceToolTest {
 protected:
  // A skill file below the workspace.
  void Write(std::string_view relative, std::string_view text) { dir_.WriteFile(relative, text); }

  // Settings over the given sources, normalised.
  Config Settings(std::vector<SourceConfig> sources) {
    Config cfg{.provider = files_, .sources = std::move(sources)};
    auto normal = NormalizeConfig(std::move(cfg));
    EXPECT_TRUE(normal.ok()) << normal.error().text();
    return normal.ok() ? *normal : Config{};
  }

  std::shared_ptr<const fennix::fileprovider::FileProvider> Scoped() {
    auto scoped = memory::MakeFileProvider(files_, dir_.path());
    EXPECT_TRUE(scoped.ok());
    return *scoped;
  }
};

}  // namespace kelvar::middleware::skill_tool::testing

#endif  // KELVAR_TESTING_SKILL_FIXTURE_H_
