#include "kelvar-server/middleware_chain.h"

#include <utility>

#include "kelvar/middleware/context_manager/middleware.h"
#include "kelvar/middleware/file_tool/middleware.h"
#include "kelvar/middleware/http_tool/middleware.h"
#include "kelvar/middleware/memory_manager/middleware.h"
#include "kelvar/middleware/memory_tool/middleware.h"
#include "kelvar/middleware/model_fallback/middleware.h"
#include "kelvar/middleware/multimodel_tool/middleware.h"
#include "kelvar/middleware/shell_tool/middleware.h"
#include "kelvar/middleware/skill_tool/middleware.h"
#include "kelvar/middleware/task_tool/middleware.h"
#include "kelvar/middleware/web_tool/middleware.h"

namespace kelvar_server {

namespace context_manager = kelvar::middleware::context_manager;
namespace file_tool = kelvar::middleware::file_tool;
namespace http_tool = kelvar::middleware::http_tool;
namespace memory_manager = kelvar::middleware::memory_manager;
namespace memory_tool = kelvar::middleware::memory_tool;
namespace model_fallback = kelvar::middleware::model_fallback;
namespace multimodel_tool = kelvar::middleware::multimodel_tool;
namespace shell_tool = kelvar::middleware::shell_tool;
namespace skill_tool = kelvar::middleware::skill_tool;
namespace task_tool = kelvar::middleware::task_tool;
namespace web_tool = kelvar::middleware::web_tool;

platform::Result<std::vector<kelvar::runtime::MiddlewarePtr>> BuildMiddlewares(const ChainInputs& in) {
  std::vector<kelvar::runtime::MiddlewarePtr> chain;
  chain.reserve(11);

  // 1. context_manager: the model writes its summaries.
  chain.push_back(std::make_shared<context_manager::Middleware>(context_manager::Config{.llm = in.llm}));
  // 2. model_fallback: no further models.
  chain.push_back(std::make_shared<model_fallback::Middleware>(model_fallback::Config{}));

  // 3. file_tool over the workspace. What it reads is masked in the tool,
  //    before it is cut: the tool result mask sees only the cut answer.
  auto file_tool =
      file_tool::Middleware::Create(file_tool::Config{.provider = in.workspace_files, .output_secrets = in.secrets});
  if (!file_tool.ok()) return platform::Wrap("filetool", file_tool.error());
  chain.push_back(std::move(*file_tool));
  // 4. shell_tool with its defaults; its session clean-up starts here, once
  //    per chain. Command output is masked in the tool, before it is cut
  //    and as one stream across a background session's reads: the tool
  //    result mask sees only each cut answer, and would let a secret split
  //    by a cut or between two reads pass in halves.
  auto shell_tool = shell_tool::Middleware::Create(shell_tool::Config{.output_secrets = in.secrets});
  if (!shell_tool.ok()) return platform::Wrap("shelltool", shell_tool.error());
  chain.push_back(std::move(*shell_tool));
  // 5. http_tool: any host, the default time limit.
  chain.push_back(http_tool::Middleware::Create(http_tool::Config{.output_secrets = in.secrets}));
  // 6. web_tool whenever a key was given at all: a key of blanks still offers
  //    the tools, which then tell the model they are not configured. A
  //    construction error leaves the tool out rather than failing initialize.
  if (!in.params->web_search_key.empty()) {
    auto web_tool = web_tool::Middleware::Create(web_tool::Config{
        .api_key = in.params->web_search_key, .base_url = in.params->web_search_url, .output_secrets = in.secrets});
    if (web_tool.ok()) chain.push_back(std::move(*web_tool));
  }
  // 7. skill_tool: the server configures no skill sources, so the settings
  //    check always refuses them and the middleware is left out; the chain
  //    goes on without it.
  if (auto skills = skill_tool::Middleware::Create(skill_tool::Config{.provider = in.workspace_files}); skills.ok()) {
    chain.push_back(std::move(*skills));
  }
  // 8. task_tool: no API base, so every call answers its configuration error.
  chain.push_back(task_tool::Middleware::Create(task_tool::Config{}));

  // 9. memory_tool over the workspace; like file_tool, it masks what it
  //    shows before it cuts a long line or range.
  auto memory_tool = memory_tool::Middleware::Create(
      memory_tool::Config{.provider = in.workspace_files, .output_secrets = in.secrets});
  if (!memory_tool.ok()) return platform::Wrap("memorytool", memory_tool.error());
  chain.push_back(std::move(*memory_tool));

  // 10. multimodel_tool: the model for prompt suggestions (off), no API base,
  //     so every submission fails in the HTTP client.
  chain.push_back(multimodel_tool::Middleware::Create(multimodel_tool::Config{.llm = in.llm}));

  // 11. memory_manager: the session transcripts; internal agents keep none.
  if (!in.params->internal) {
    auto manager = memory_manager::Middleware::Create(in.session_files, in.session_root_dir);
    if (!manager.ok()) return platform::Wrap("memorymanager", manager.error());
    chain.push_back(std::move(*manager));
  }
  return chain;
}

}  // namespace kelvar_server
