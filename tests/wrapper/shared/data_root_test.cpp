/*
 * Checks DataRoot against combinations of XDG_DATA_HOME and HOME: an absolute XDG value wins, an
 * empty or relative one is passed over for HOME, and with HOME unset or empty the password
 * database decides. ScopedEnv changes the real process environment and puts it back after each
 * case.
 */
#include "data_root.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using com::quandrel::veltor::utils::DataRoot;

// Sets or clears one environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  // Not copied, so the name must outlive the object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

struct Case {
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::string expected;  // empty: the password database's home
};

class DataRootTest : public ::testing::TestWithParam<Case> {};

TEST_P(DataRootTest, FollowsTheLookUpOrder) {
  const Case& c = GetParam();
  ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
  ScopedEnv home("HOME", c.home);
  std::string expected = c.expected;
  if (expected.empty()) expected = std::string(getpwuid(getuid())->pw_dir) + "/.local/share/VelTor";
  EXPECT_EQ(DataRoot(), expected);
}

// A trailing slash must not double: "/x/data/" gives "/x/data/VelTor".
INSTANTIATE_TEST_SUITE_P(
    Cases, DataRootTest,
    ::testing::Values(Case{"/x/data", "/home/u", "/x/data/VelTor"},
                      Case{"/x/data/", "/home/u", "/x/data/VelTor"},
                      Case{std::nullopt, "/home/u", "/home/u/.local/share/VelTor"},
                      Case{"", "/home/u", "/home/u/.local/share/VelTor"},
                      Case{"relative/dir", "/home/u/", "/home/u/.local/share/VelTor"},
                      Case{std::nullopt, std::nullopt, ""},
                      Case{std::nullopt, "", ""}));

}  // namespace
