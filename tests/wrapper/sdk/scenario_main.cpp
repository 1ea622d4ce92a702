// Each scenario runs in a process of its own (one ctest entry per test), so the library's
// process-wide state (the helper runtime, the server, the registrations) starts fresh.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "no_destructor.h"
#include "scenario_main.h"

namespace veltor_test {
namespace {

std::unique_ptr<SdkEnvironment> g_env;
std::unique_ptr<SdkLibrary> g_sdk;
// Host callbacks may still record while the process exits.
com::quandrel::veltor::utils::NoDestructor<EventLog> g_log;

}  // namespace

SdkEnvironment& Env() { return *g_env; }
SdkLibrary& Sdk() { return *g_sdk; }
EventLog& Log() { return *g_log.get(); }

}  // namespace veltor_test

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--killed-host-child") {
    return veltor_test::RunKilledHostChild(argv[2], argv[3]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  veltor_test::g_env = std::make_unique<veltor_test::SdkEnvironment>(VELTOR_FAKE_RUNTIME);
  veltor_test::g_sdk = std::make_unique<veltor_test::SdkLibrary>(VELTOR_SDK_LIBRARY);
  return RUN_ALL_TESTS();
}
