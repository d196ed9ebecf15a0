// -----------------------------------------------------------------------------
// File: middleware_chain.h
// -----------------------------------------------------------------------------
//
// The fixed middleware chain of every agent that `initialize` builds. The
// order of the list is the order of every hook call (interceptors: the first
// outermost) and of the tools the model sees each step:
//
//    1 context_manager    5 http_tool    9 memory_tool
//    2 model_fallback     6 web_tool    10 multimodel_tool
//    3 file_tool          7 skill_tool  11 memory_manager (not for internal agents)
//    4 shell_tool         8 task_tool
//
// The web tool is there only when the host gave a web-search key (of any
// length); the skill tool is given no sources, so its settings check refuses
// it and it is always left out. Construction errors of the file, shell and
// memory tools and of the memory manager fail the assembly, wrapped as
// "filetool: ", "shelltool: ", "memorytool: " and "memorymanager: ".
//
// Example:
//
//   auto chain = BuildMiddlewares({.workspace_files = ws, .session_files = sf,
//                                  .session_root_dir = root, .llm = model, .params = &params});
//   if (!chain.ok()) return chain.error();   // e.g. "filetool: ..."
//
// Every call builds fresh middlewares; nothing is shared with an earlier
// chain. No locks.

#ifndef KELVAR_SERVER_MIDDLEWARE_CHAIN_H_
#define KELVAR_SERVER_MIDDLEWARE_CHAIN_H_

#include <memory>
#include <string>
#include <vector>

#include "fennix/fileprovider/file_provider.h"
#include "kelvar-server/params.h"
#include "kelvar/model/model.h"
#include "kelvar/runtime/middleware.h"
#include "platform/result.h"
#include "platform/text/known_secrets.h"

namespace kelvar_server {

// What the chain is built from; all borrowed for the call, shared pointers
// kept by the middlewares that need them.
struct ChainInputs {
  std::shared_ptr<const fennix::fileprovider::FileProvider> workspace_files{};
  std::shared_ptr<const fennix::fileprovider::FileProvider> session_files{};
  std::string session_root_dir{};
  kelvar::model::ModelPtr llm{};
  const InitializeParams* params = nullptr;  // never null
  // The server's secrets (secrets.h), masked in background sessions' output
  // as it arrives; none when null.
  std::shared_ptr<const platform::text::KnownSecrets> secrets{};
};

// The chain in the order above. A constructor that fails ends the assembly
// with its error behind the middleware's prefix ("memorytool: ...",
// "memorymanager: ..."); nothing else fails.
platform::Result<std::vector<kelvar::runtime::MiddlewarePtr>> BuildMiddlewares(const ChainInputs& in);

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_MIDDLEWARE_CHAIN_H_
