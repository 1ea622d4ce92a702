// A host starts an applet through the SDK library, and the real runtime program boots from
// the real bundle. Each program works out the data root from the environment on its own;
// the test shows that they agree: the runtime finds and merges the very parameter file the
// library wrote, and logs into the same root. The start's secrets stay off the runtime's
// command line and out of every log, and the parameter files go once their runtimes end.
// The test waits on events (file changes, process ends), never on a clock.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "event_waits.h"
#include "runtime_processes.h"
#include "sdk_environment.h"
#include "sdk_library.h"
#include "sealed_text.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char kStore[] = "store-e2e";
constexpr char kAppId[] = "vtappsharedroot01";

// A port no listener holds right now, as decimal text: a per-start value that no other
// text of the run contains, and one the runtime's engine may really listen on.
std::string FreeLocalPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  return bound ? std::to_string(ntohs(address.sin_port)) : std::string();
}

json OpenSealedJson(const std::string& sealed) {
  const std::optional<std::string> plain = com::quandrel::veltor::platform::OpenSealedText(sealed);
  return plain ? json::parse(*plain, nullptr, false) : json();
}

TEST(SdkRuntimeStart, RuntimeMergesTheParameterFileTheLibraryWroteUnderTheSharedDataRoot) {
  // HOME and XDG_DATA_HOME name different folders, so a program that lost XDG_DATA_HOME (or
  // read it differently) would look for the data root elsewhere.
  SdkEnvironment env(VELTOR_RUNTIME_PROGRAM);
  SdkLibrary sdk(VELTOR_SDK_LIBRARY);
  const fs::path program = fs::canonical(VELTOR_RUNTIME_PROGRAM);
  json store = env.StoreConfig();
  store["exe_path"] = VELTOR_BUNDLE;
  const std::string secret = store["secret"];
  const std::string appkey = store["appkey"];
  const std::string port = FreeLocalPort();
  ASSERT_FALSE(port.empty());
  const RuntimeGuard guard(program);

  // Set-up pre-starts a runtime in helper mode; the applet's start spawns a second one.
  ASSERT_EQ(sdk.veltor_init_with_json(kStore, store.dump().c_str()), VELTOR_OK);
  // Per-start settings, which travel only in the parameter file. With the debug switch on,
  // the runtime logs the debugging port it read from its merged settings.
  VelTorParams params = sdk.veltor_create_params();
  sdk.veltor_params_set(params, "remote_debug", "1");
  sdk.veltor_params_set(params, "remote_debug_port", port.c_str());
  ASSERT_EQ(sdk.veltor_start_applet_params(kStore, kAppId, params), VELTOR_OK);
  sdk.veltor_destory_params(params);

  // A start returns once its runtime has been spawned: it runs now.
  const std::vector<Runtime> runtimes = SpawnedRuntimes(program);
  ASSERT_NE(RuntimeOf(runtimes, kAppId), nullptr);
  const Runtime applet = *RuntimeOf(runtimes, kAppId);

  // The library's side: the sealed file under <XDG_DATA_HOME>/VelTor/config, named by the
  // start text, holds the per-start settings and the secrets.
  const std::string identify = applet.start.value("identify", "");
  ASSERT_FALSE(identify.empty() || identify.find('/') != std::string::npos) << applet.start;
  const std::string file = env.data_root() + "/config/" + identify;
  EXPECT_EQ(FileMode(file), 0600u);
  const json written = OpenSealedJson(ReadFile(file));
  EXPECT_EQ(written.value("remote_debug_port", ""), port) << file;
  EXPECT_EQ(written.value("secret", ""), secret);

  // What every user can read: neither the secrets nor the per-start settings.
  for (const Runtime& runtime : runtimes) {
    EXPECT_TRUE(runtime.start.is_object()) << runtime.pid;
    EXPECT_FALSE(runtime.start.contains("secret") || runtime.start.contains("sdk_key")) << runtime.start;
    for (const std::string& hidden : {secret, appkey}) {
      EXPECT_EQ(runtime.command_line.find(hidden), std::string::npos);
      EXPECT_EQ(runtime.start.dump().find(hidden), std::string::npos);
    }
  }
  EXPECT_FALSE(applet.start.contains("remote_debug_port") || applet.start.contains("remote_debug")) << applet.start;
  EXPECT_EQ(applet.start.dump().find(port), std::string::npos);

  // The runtime's side: under the root it worked out itself, its log shows the port that
  // only the file carried.
  const std::string port_line = "cef remote_debugging_port:  " + port;
  EXPECT_TRUE(WaitForFiles(env.data_root(), [&] {
    return RuntimeRecords(env.data_root(), applet.pid).find(port_line) != std::string::npos;
  })) << AllLogs(env.data_root());

  // A quit that arrives before a runtime's logging is up ends it just as well, but leaves no
  // record to check: wait until each runtime writes its log.
  for (const Runtime& runtime : runtimes) {
    EXPECT_TRUE(WaitForFiles(env.data_root(), [&] { return !RuntimeRecords(env.data_root(), runtime.pid).empty(); }))
        << runtime.pid;
  }

  // Both runtimes end on a quit request. The library's watcher threads reap them and then
  // remove the parameter files no runtime announced it had read (this runtime does not
  // connect to the library yet).
  EXPECT_TRUE(guard.QuitAll());
  for (const Runtime& runtime : runtimes) {
    EXPECT_TRUE(WaitUntilGone(env.data_root() + "/config/" + runtime.start.value("identify", ""))) << runtime.pid;
    EXPECT_TRUE(WaitUntilReaped(runtime.pid)) << runtime.pid;
    EXPECT_NE(RuntimeRecords(env.data_root(), runtime.pid).find("........terminate"), std::string::npos) << runtime.pid;
  }

  const std::string logs = AllLogs(env.data_root());
  EXPECT_EQ(logs.find(secret), std::string::npos);
  EXPECT_EQ(logs.find(appkey), std::string::npos);
}

}  // namespace
}  // namespace veltor_test
