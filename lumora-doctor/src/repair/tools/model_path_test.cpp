#include "lumora-doctor/src/repair/tools/model_path.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace lumora_doctor::repair::tools::model_path_test {
namespace {

// HOME is `home` while it lives; the old value comes back at its end.
class HomeIs {
 public:
  explicit HomeIs(const char* home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    setenv("HOME", home, 1);
  }
  ~HomeIs() {
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  HomeIs(const HomeIs&) = delete;
  HomeIs& operator=(const HomeIs&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(ModelPathTest, OnlyALeadingTildeIsTheHome) {
  struct Case {
    const char* home;
    std::string path;
    std::string expanded;
  } cases[] = {
      {"/home/me", "~/.bashrc", "/home/me/.bashrc"},
      {"/home/me", "~", "/home/me"},
      {"/home/me", "~/", "/home/me/"},
      {"/home/me", "~/.config/../.ssh/id_rsa", "/home/me/.config/../.ssh/id_rsa"},
      {"/home/me/", "~/.bashrc", "/home/me/.bashrc"},
      {"/", "~/.bashrc", "/.bashrc"},
      // Left as they are.
      {"/home/me", "~user/.bashrc", "~user/.bashrc"},
      {"/home/me", "~~/x", "~~/x"},
      {"/home/me", "/etc/hosts", "/etc/hosts"},
      {"/home/me", "notes/~/x", "notes/~/x"},
      {"/home/me", "./~/x", "./~/x"},
      {"/home/me", "/tmp/~", "/tmp/~"},
      {"/home/me", "", ""},
  };
  for (const Case& c : cases) {
    HomeIs home(c.home);
    EXPECT_EQ(ExpandHome(c.path), c.expanded) << c.home << " " << c.path;
  }
}

}  // namespace
}  // namespace lumora_doctor::repair::tools::model_path_test
