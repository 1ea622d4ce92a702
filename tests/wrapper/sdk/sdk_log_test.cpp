// The library's own log file: where it goes, how a line looks, and the level VELTOR_DEBUG
// picks. Each case loads the library in a fresh process (a death-test child).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <cstdio>
#include <string>

#include "sdk_environment.h"
#include "sdk_library.h"

namespace veltor_test {
namespace {

struct LevelCase {
  const char* name;
  std::optional<std::string> veltor_debug;
  bool debug_lines;
};

class LogLevel : public ::testing::TestWithParam<LevelCase> {};

// Exits 0 when the log file of a fresh library holds debug lines exactly when expected.
[[noreturn]] void LoadAndCheck(const LevelCase& c) {
  bool has_debug = false;
  {
    SdkEnvironment environment("/bin/true");
    if (c.veltor_debug) ::setenv("VELTOR_DEBUG", c.veltor_debug->c_str(), 1);
    SdkLibrary sdk(VELTOR_SDK_LIBRARY);
    sdk.veltor_register_lifecycle("short", kLifecycleAny, nullptr, nullptr);  // logs one debug line first
    has_debug = environment.LogText().find("] [D] <") != std::string::npos;
  }
  std::_Exit(has_debug == c.debug_lines ? 0 : 1);
}

TEST_P(LogLevel, FollowsVeltorDebug) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadAndCheck(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LogLevel,
                         ::testing::Values(LevelCase{"Unset", std::nullopt, false}, LevelCase{"Empty", "", false},
                                           LevelCase{"LowerCaseTrace", "trace", true},
                                           LevelCase{"AnyOtherText", "0", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogFile, PrivateDailyFileWithTheLinePattern) {
  SdkEnvironment environment("/bin/true");
  SdkLibrary sdk(VELTOR_SDK_LIBRARY);
  const std::string log = environment.LogText();
  int year, month, day, hour, minute, second, millisecond, pid, consumed = 0;
  unsigned long thread = 0;
  ASSERT_EQ(std::sscanf(log.c_str(), "[%4d-%2d-%2d %2d:%2d:%2d.%3d] [I] <%d:%lu> - %n", &year, &month, &day, &hour,
                        &minute, &second, &millisecond, &pid, &thread, &consumed),
            9)
      << log;
  EXPECT_EQ(pid, ::getpid());
  EXPECT_EQ(log.substr(consumed, log.find('\n') + 1 - consumed), "veltor wrapper version 1.7.3-07ba620 \n");
  EXPECT_EQ(FileMode(environment.data_root()), 0700u);
}

}  // namespace
}  // namespace veltor_test
