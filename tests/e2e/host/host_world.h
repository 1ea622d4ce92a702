#pragma once

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "event_log.h"
#include "fake_platform_server.h"
#include "runtime_processes.h"
#include "sdk_environment.h"
#include "sdk_library.h"

namespace veltor_test {

// One host process's world for the end-to-end cases: a private home and data root, the
// stand-in platform server publishing every sample, the SDK library loaded from the build
// and pointed at the real runtime bundle, and the host's callbacks recorded into one log.
// Made once per process: the library keeps its state for the process's life.
class HostWorld {
 public:
  // server_url: a running stand-in server to use; empty: start one that publishes the samples.
  // launcher: a program the bundle starts in place of the runtime, which ends by running the
  // runtime itself (empty: the runtime).
  explicit HostWorld(const QString& server_url = QString(), const std::string& launcher = std::string());
  ~HostWorld();
  HostWorld(const HostWorld&) = delete;
  HostWorld& operator=(const HostWorld&) = delete;

  static constexpr char kStore[] = "store-e2e";

  // Registers the set-up handler, then sets the store up; VELTOR_OK or the
  // library's code. `extra` is merged over the store configuration.
  int Init(const nlohmann::json& extra = nlohmann::json::object(), const std::string& store = kStore);
  // Registers the applet's lifecycle handler and starts it with debugging on a port of its
  // own (returned; empty on failure). Without `debugging` it starts as a host starts it, with
  // no debugging port and the log at its usual level (the result is then "-" on success).
  std::string Start(const std::string& appid, const nlohmann::json& settings = nlohmann::json::object(),
                    const std::string& store = kStore, bool debugging = true);
  // Waits until a pre-started runtime has announced itself to the library (its parameter
  // file is gone then); false at the limit.
  bool WaitPendingReady(std::chrono::seconds limit = std::chrono::seconds(90)) const;

  // Waits for lifecycle `event` of `appid`, the `count`-th time (a hang guard, not a timing).
  bool WaitLifecycle(int event, const std::string& appid, std::size_t count = 1,
                     std::chrono::seconds limit = std::chrono::seconds(90));
  std::size_t LifecycleCount(int event, const std::string& appid);

  // Serves the host APIs the samples call: "sample_report" (each report recorded as
  // {"kind": "sample_report", "appid", "report"} and answered), "base_setting" (answered with
  // kBaseSetting) and the web-view API "webview_test" (recorded as {"kind": "webview_test",
  // "appid", "params"} and answered {"echoed": true}).
  void ServeSampleApis();
  static const nlohmann::json& BaseSetting();
  // The report of `step` from `appid`'s pages (its "report" member); null at the limit.
  nlohmann::json WaitReport(const std::string& appid, const std::string& step,
                            std::chrono::seconds limit = std::chrono::seconds(60));
  // Sends the host custom event that runs `step` on the applet's top page.
  int RunStep(const std::string& appid, const std::string& step);

  std::vector<Runtime> Runtimes() const { return SpawnedRuntimes(program_); }
  std::optional<Runtime> RuntimeFor(const std::string& appid) const;

  SdkLibrary& sdk() { return *sdk_; }
  EventLog& events() { return events_; }
  com::quandrel::veltor::test::FakePlatformServer& server() { return server_; }
  const SdkEnvironment& env() const { return env_; }
  const std::filesystem::path& program() const { return program_; }
  const RuntimeGuard& guard() const { return *guard_; }
  std::string Logs() const { return AllLogs(env_.data_root()); }

  static std::string FreePort();
  // Answers a host API call with the members of `answer` (texts and integers).
  void Answer(int callback_id, const nlohmann::json& answer);

 private:
  SdkEnvironment env_;
  std::unique_ptr<SdkLibrary> sdk_;
  com::quandrel::veltor::test::FakePlatformServer server_;
  EventLog events_;
  std::filesystem::path program_;
  std::unique_ptr<RuntimeGuard> guard_;
  QString server_url_;
  std::string bundle_;  // the bundle the library starts runtimes from
};

// The database's own check of a data root's "veltor.db", through the command-line tool:
// "ok" when the file is whole, else what the tool said.
std::string DatabaseIntegrity(const std::string& data_root);

}  // namespace veltor_test
