#include "orvel-cli/commands/banner.h"

#include <array>
#include <ostream>

#include "orvel-cli/auth/shown_text.h"
#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/config/config_file.h"

namespace orvel::commands {
namespace {

// Names and ids come from config.json, much of it as the platform sent it:
// shown with their control characters visible, so that no stored name can
// drive the terminal.
std::string Shown(std::string_view text) { return orvel::auth::ShownText(text); }

constexpr std::array<std::string_view, 8> kQuietNames = {"help", "completion", "version", "skill",
                                                         "auth", "path",       "doc",     "support"};

}  // namespace

bool ShouldSkipContextPrint(const command::Command& cmd) {
  for (const command::Command* c = &cmd; c != nullptr; c = c->parent()) {
    const std::string name = c->Name();
    for (std::string_view quiet : kQuietNames) {
      if (name == quiet) return true;
    }
    const command::Flag* help = c->Flags().Lookup("help");
    if (help != nullptr && help->changed) return true;
  }
  return false;
}

platform::Status PrintCurrentContext(std::ostream& out, const std::string& config_path, std::string_view project_flag) {
  auto store = config::Load(config_path);
  if (!store.ok()) return store.error();
  out << "Cloud:    " << Shown(store->current.cloud) << "\n";
  auto found = store->CloudEnv(store->current.cloud, store->current.env);
  if (!found.ok()) {
    out << "Env:      " << Shown(store->current.env) << "\n"
        << "Merchant: (未选择)\n"
        << "Project:  (未选择)\n";
    return platform::OkStatus();
  }
  const config::Env& env = found->env;
  const std::string host = env.EnvHost();
  out << "Env:      " << Shown(store->current.env) << (host.empty() ? "" : " (" + Shown(host) + ")") << "\n";

  const std::string merchant_id = cli_context::SelectedMerchantID(*store, env);
  if (merchant_id.empty()) {
    out << "Merchant: (未选择)\nProject:  (未选择)\n";
    return platform::OkStatus();
  }
  auto merchant = env.merchants.find(merchant_id);
  const bool known = merchant != env.merchants.end();
  const bool named = known && !merchant->second.name.empty();
  out << "Merchant: " << Shown(named ? merchant->second.name + " (" + merchant_id + ")" : merchant_id) << "\n";

  // A --project that names no cached project leaves the command without
  // one: it fails with that error, and no other project is named above it.
  auto selected = cli_context::SelectedProjectID(*store, env, merchant_id, project_flag);
  const std::string project_id = selected.ok() ? *selected : std::string();
  if (project_id.empty()) {
    out << "Project:  (未选择)\n";
    return platform::OkStatus();
  }
  std::string shown = project_id;
  if (known) {
    if (auto p = merchant->second.projects.find(project_id);
        p != merchant->second.projects.end() && !p->second.name.empty()) {
      shown = p->second.name + " (" + project_id + ")";
    }
  }
  out << "Project:  " << Shown(shown) << "\n";
  return platform::OkStatus();
}

}  // namespace orvel::commands
