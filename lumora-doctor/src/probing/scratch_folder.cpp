#include "lumora-doctor/src/probing/scratch_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace lumora_doctor::probing {

ScratchFolder::ScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/lumora-doctor-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    error_ = platform::Error::FromErrno(errno, "make a temporary folder in " + base);
    return;
  }
  path_ = name.data();
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;  // what cannot be removed stays; nothing to report to
  std::filesystem::remove_all(path_, ignored);
}

platform::Result<std::string> ScratchFolder::Make(const std::string& name) const {
  if (path_.empty()) return error_;
  std::string path = path_ + "/" + name;
  if (mkdir(path.c_str(), 0700) != 0) return platform::Error::FromErrno(errno, "mkdir " + path);
  return path;
}

}  // namespace lumora_doctor::probing
