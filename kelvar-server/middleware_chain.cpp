#include "kelvar-server/middleware_chain.h"

#include <utility>

#include "kelvar/middleware/context_manager/middleware.h"
#include "kelvar/middleware/memory_manager/middleware.h"
#include "kelvar/middleware/memory_tool/middleware.h"
#include "kelvar/middleware/model_fallback/middleware.h"
#include "kelvar/middleware/shell_tool/middleware.h"

namespace kelvar_server {

namespace context_manager = kelvar::middleware::context_manager;
namespace memory_manager = kelvar::middleware::memory_manager;
namespace memory_tool = kelvar::middleware::memory_tool;
namespace model_fallback = kelvar::middleware::model_fallback;
namespace shell_tool = kelvar::middleware::shell_tool;

platform::Result<std::vector<kelvar::runtime::MiddlewarePtr>> BuildMiddlewares(const ChainInputs& in) {
  std::vector<kelvar::runtime::MiddlewarePtr> chain;
  chain.reserve(11);

  // 1. context_manager: the model writes its summaries.
  chain.push_back(std::make_shared<context_manager::Middleware>(context_manager::Config{.llm = in.llm}));
  // 2. model_fallback: no further models.
  chain.push_back(std::make_shared<model_fallback::Middleware>(model_fallback::Config{}));

  // 3. file_tool (workspace provider; "filetool: %w"): not in this build yet.
  // 4. shell_tool with its defaults; its session clean-up starts here, once
  //    per chain.
  auto shell_tool = shell_tool::Middleware::Create(shell_tool::Config{});
  if (!shell_tool.ok()) return platform::Wrap("shelltool", shell_tool.error());
  chain.push_back(std::move(*shell_tool));
  // 5. http_tool: not in this build yet.
  // 6. web_tool (only when params.web_search_key is not empty; a construction
  //    error leaves it out): not in this build yet.
  // 7. skill_tool (no skill sources, so it always drops out): not in this
  //    build yet.
  // 8. task_tool (no API base): not in this build yet.

  // 9. memory_tool over the workspace.
  auto memory_tool = memory_tool::Middleware::Create(memory_tool::Config{.provider = in.workspace_files});
  if (!memory_tool.ok()) return platform::Wrap("memorytool", memory_tool.error());
  chain.push_back(std::move(*memory_tool));

  // 10. multimodel_tool (the model client, no API base): not in this build yet.

  // 11. memory_manager: the session transcripts; internal agents keep none.
  if (!in.params->internal) {
    auto manager = memory_manager::Middleware::Create(in.session_files, in.session_root_dir);
    if (!manager.ok()) return platform::Wrap("memorymanager", manager.error());
    chain.push_back(std::move(*manager));
  }
  return chain;
}

}  // namespace kelvar_server
