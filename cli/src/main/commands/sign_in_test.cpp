#include "main/commands/sign_in.h"

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace drovan {
namespace {

// Standard input reads from a file holding `text` for the object's life.
class StdinFrom {
 public:
  explicit StdinFrom(std::string_view text) {
    std::filesystem::path file = dir_.write("in", text);
#ifdef _WIN32
    saved_ = ::GetStdHandle(STD_INPUT_HANDLE);
    file_ = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ::SetStdHandle(STD_INPUT_HANDLE, file_);
#else
    saved_ = ::dup(0);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ::dup2(fd, 0);
    ::close(fd);
#endif
  }
  ~StdinFrom() {
#ifdef _WIN32
    ::SetStdHandle(STD_INPUT_HANDLE, saved_);
    ::CloseHandle(file_);
#else
    ::dup2(saved_, 0);
    ::close(saved_);
#endif
  }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  testing::TempDir dir_;
#ifdef _WIN32
  HANDLE saved_ = nullptr, file_ = INVALID_HANDLE_VALUE;
#else
  int saved_ = -1;
#endif
};

// DROVAN_PASSWORD stands in for the question only when it holds text; a
// value that is not valid Unicode counts as unset (on Windows, where the
// environment is UTF-16, an unpaired surrogate), so the answer is read.
TEST(LoginPassword, TheVariableCountsOnlyWhenItIsText) {
  enum class Env { Text, Empty, NotText };
  struct Case {
    const char* what;
    Env env;
    const char* password;
  };
  for (const Case& c : {Case{"text: used", Env::Text, "from-env"},
                        Case{"empty: standard input is read", Env::Empty, "typed"},
                        Case{"not text: standard input is read", Env::NotText, "typed"}}) {
    StdinFrom in("typed\n");
    switch (c.env) {
      case Env::Text: testing::set_env("DROVAN_PASSWORD", "from-env"); break;
      case Env::Empty: testing::set_env("DROVAN_PASSWORD", ""); break;
      case Env::NotText: testing::set_env_not_text("DROVAN_PASSWORD"); break;
    }
    EXPECT_EQ(login_password(std::nullopt, "Password: "), c.password) << c.what;
  }
  testing::unset_env("DROVAN_PASSWORD");
}

}  // namespace
}  // namespace drovan
