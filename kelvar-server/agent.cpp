#include "kelvar-server/agent.h"

#include <utility>

#include "fennix/fileprovider/local_file_provider.h"
#include "kelvar-server/masked_file_provider.h"
#include "kelvar-server/middleware_chain.h"
#include "kelvar-server/secrets.h"
#include "kelvar-server/tool_result_mask.h"
#include "kelvar/agent.h"
#include "kelvar/model/openai.h"
#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace kelvar_server {

const std::string_view kBuiltinSystemPrompt =
    "You are Kelvar, a coding assistant running inside Lumora.\n"
    "\n"
    "You have tools for reading/writing files, running shell commands, web search, and more. Use them ONLY when "
    "the user's request actually requires them.\n"
    "\n"
    "For greetings, small talk, or general questions, just reply conversationally \u2014 do NOT read files, list "
    "directories, or run commands unprompted. Never explore or \"familiarize yourself with\" the project unless the "
    "user explicitly asks you to.\n"
    "\n"
    "Be concise and direct.";

namespace {

using fennix::fileprovider::LocalFileProvider;
using fennix::fileprovider::PathLocks;
using fennix::fileprovider::PermissionModel;

// A relative folder would be resolved anew by every path check and tool,
// against whatever the current directory is then; an absolute one is kept as
// the host gave it.
platform::Result<std::string> Absolute(std::string_view field, const std::string& dir) {
  if (platform::fs::IsAbs(dir)) return dir;
  auto abs = platform::fs::Abs(dir);
  if (!abs.ok()) return platform::Wrap(field, abs.error());
  return std::move(*abs);
}

// A provider confined to `dir` for reading and writing.
std::shared_ptr<const LocalFileProvider> ProviderOver(const std::string& dir, std::shared_ptr<PathLocks> locks) {
  return std::make_shared<const LocalFileProvider>(PermissionModel{dir, {dir}, {dir}}, std::move(locks));
}

}  // namespace

platform::Result<std::shared_ptr<const BuiltAgent>> BuildAgent(const InitializeParams& params,
                                                               const ModelEnvironment& env) {
  if (params.workspace_dir.empty()) return platform::Error("workspaceDir is required");
  if (params.model.empty()) return platform::Error("model is required");

  auto workspace = Absolute("workspaceDir", params.workspace_dir);
  if (!workspace.ok()) return workspace.error();
  auto session_root = params.session_root_dir.empty() ? workspace : Absolute("sessionRootDir", params.session_root_dir);
  if (!session_root.ok()) return session_root.error();

  auto secrets = std::make_shared<platform::text::KnownSecrets>(kelvar::model::openai_api::MakeKnownSecrets());
  AddInitializeSecrets(params, secrets.get());
  AddEnvironmentSecrets(env, secrets.get());

  kelvar::model::ModelPtr llm = kelvar::model::MakeOpenAI(
      kelvar::model::ModelConfig{
          .model = params.model, .protocol = params.protocol, .api_key = params.api_key, .base_url = params.base_url},
      kelvar::model::OpenAIOptions{.env = env.Lookup(), .secrets = secrets});

  // One lock table for both providers: the session root may lie inside the
  // workspace, and a file must never be rewritten by both at once.
  auto locks = std::make_shared<PathLocks>();
  auto workspace_files = ProviderOver(*workspace, locks);
  // The transcripts are written through the mask: they hold the model's own
  // words, which no tool result mask sees.
  auto session_files = std::make_shared<const MaskedFileProvider>(ProviderOver(*session_root, locks), secrets);

  auto chain = BuildMiddlewares(ChainInputs{.workspace_files = workspace_files,
                                            .session_files = session_files,
                                            .session_root_dir = *session_root,
                                            .llm = llm,
                                            .params = &params,
                                            .secrets = secrets});
  if (!chain.ok()) return chain.error();
  // First, so that it wraps every other tool interceptor and its mask comes
  // before any after-tool hook cuts a result.
  chain->insert(chain->begin(), std::make_shared<ToolResultMask>(secrets));

  auto agent = kelvar::MakeLoopAgent(kelvar::LoopAgentConfig{
      .id = std::string(kAgentId),
      .name = params.agent_name.empty() ? "Kelvar" : params.agent_name,
      .description = "Corvanta agent loop driven over stdio",
      .kind = "kelvar",
      .workspace_dir = *workspace,
      .skill_dir = platform::fs::Join({*workspace, ".kelvar", "skills"}),
      .system_prompt = params.system_prompt.empty() ? std::string(kBuiltinSystemPrompt) : params.system_prompt,
      .max_steps = params.max_steps >= 1 ? params.max_steps : kelvar::kDefaultMaxSteps,
      .llm = std::move(llm),
      .middlewares = std::move(*chain),
  });
  return std::make_shared<const BuiltAgent>(BuiltAgent{.agent = std::move(agent),
                                                       .session_root_dir = std::move(*session_root),
                                                       .session_provider = session_files,
                                                       .secrets = std::move(secrets)});
}

}  // namespace kelvar_server
