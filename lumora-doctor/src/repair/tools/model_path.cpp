#include "lumora-doctor/src/repair/tools/model_path.h"

#include "lumora-doctor/src/host/environment.h"

namespace lumora_doctor::repair::tools {

std::string ExpandHome(const std::string& path) {
  if (path != "~" && !path.starts_with("~/")) return path;
  std::optional<std::string> home = host::UserHomeDir();
  if (!home) return path;
  if (path == "~") return *home;
  // "/home/me/" and "/" must not give "/home/me//x" and "//x".
  std::string out = *home;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out + path.substr(1);
}

}  // namespace lumora_doctor::repair::tools
