// The runtime's end of the link written in Python from the wire format alone: a conversation
// with it proves the frames, envelopes and id keys independently of our C++ link code.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <veltor/veltor_settings.h>

#include "event_log.h"
#include "no_destructor.h"
#include "sdk_environment.h"
#include "sdk_library.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

using nlohmann::json;

// Statics are destroyed in reverse order, so the library wrapper goes first, then the environment,
// then the folder that holds the launcher script.
std::unique_ptr<TempDir> g_launcher_dir;
std::unique_ptr<SdkEnvironment> g_env;
std::unique_ptr<SdkLibrary> g_sdk;
com::quandrel::veltor::utils::NoDestructor<EventLog> g_log;

SdkLibrary& Sdk() { return *g_sdk; }

// Answers from inside the call: params {"q":"hi"} give {"echo":"hi"}, and a missing "q" gives an
// empty string. Text that is not JSON would make the parse throw.
void EchoApi(const char*, const char* params, void*, int callback_id) {
  VelTorParams answer = Sdk().veltor_create_params();
  Sdk().veltor_params_set(answer, "echo", json::parse(params).value("q", "").c_str());
  Sdk().veltor_callback_success(callback_id, answer);
  Sdk().veltor_destory_params(answer);
}

void OkProxy(const char*, const char*, void*, int callback_id, const char*) {
  VelTorParams answer = Sdk().veltor_create_params();
  Sdk().veltor_params_set_object(answer, "ok", "true");
  Sdk().veltor_callback_success(callback_id, answer);
  Sdk().veltor_destory_params(answer);
}

TEST(PythonPeer, SpeaksTheLinkWithTheLibrary) {
  EventLog& log = *g_log.get();
  // Both APIs and the proxy are registered before the store is set up, so their handlers are in
  // place before a runtime can call them.
  Sdk().veltor_register_api(kVelTorAppletApi, "__report", ReportApi, &log);
  Sdk().veltor_register_api(kVelTorAppletApi, "py_echo", EchoApi, nullptr);
  ASSERT_EQ(Sdk().veltor_register_proxy("py_proxy", OkProxy, nullptr), 0);
  ASSERT_EQ(Sdk().veltor_init_with_json("store-py", g_env->StoreConfig().dump().c_str()), 0);
  const std::string app = "vtapppythonpeer01";
  ASSERT_EQ(Sdk().veltor_start_applet("store-py", app.c_str()), 0);

  const json report = log.WaitFor(Report("python"));
  // A null report means the wait ran out; stopping here keeps the loop below from indexing into
  // nothing.
  ASSERT_FALSE(report.is_null()) << "the Python runtime did not report";
  for (const auto& [check, passed] : report["report"]["checks"].items()) EXPECT_TRUE(passed.get<bool>()) << check;

  ASSERT_EQ(Sdk().veltor_applet_info(app.c_str(), RecordResult, &log), 0);
  EXPECT_EQ(log.WaitFor(Kind("result"))["data"]["name"], "py");
  // The returned 0 covers only the request; the outcome comes later through RecordClose, where a
  // link lost before the close completes would give a nonzero result.
  ASSERT_EQ(Sdk().veltor_close_applet_async(app.c_str(), RecordClose, &log), 0);
  EXPECT_EQ(log.WaitFor(Kind("closed"))["result"], 0);
}

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  using namespace veltor_test;
  ::testing::InitGoogleTest(&argc, argv);
  g_launcher_dir = std::make_unique<TempDir>();
  const std::string launcher = *g_launcher_dir / "python_runtime";
  g_env = std::make_unique<SdkEnvironment>(launcher);
  const std::string key_file = g_env->bundle() + "/Contents/Resources/content_key";
  // The Python side gets the key through this file, whose path is written into the launcher script
  // below.
  WriteFile(key_file, com::quandrel::veltor::settings::kContentKey);
  WriteFile(launcher, "#!/usr/bin/python3\nimport sys\nsys.path.insert(0, \"" VELTOR_LINK_PEER_DIR "\")\n"
                      "import link_peer\nsys.exit(link_peer.run_runtime(sys.argv, \"" + key_file + "\"))\n");
  // Mode 0700 includes the execute bit, without which the script could not be started through its
  // "#!" line.
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  // Loaded last, once the environment and the launcher are in place.
  g_sdk = std::make_unique<SdkLibrary>(VELTOR_SDK_LIBRARY);
  return RUN_ALL_TESTS();
}
