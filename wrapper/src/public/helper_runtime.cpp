// The helper-mode runtime: spawned by the set-up, one at a time, and again by the next
// set-up or applet start once it has ended.
#include "helper_runtime.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "client_manager.h"
#include "ipc_frame.h"
#include "ipc_message_types.h"
#include "library_state.h"
#include "runtime_watch.h"
#include "start_applet.h"
#include "start_params.h"
#include "veltor_wrapper.h"
#include "wrapper_log.h"

namespace wrapper = com::quandrel::veltor::wrapper;
namespace platform = com::quandrel::veltor::platform;
namespace logger = com::quandrel::veltor::logger;
using nlohmann::json;

namespace {

// The helper runtime's entry in the RuntimeWatch, which it leaves when it has ended; 0
// before the first spawn.
std::atomic<std::uint64_t> HelperToken{0};
// Whether the last helper runtime announced itself before it ended.
std::atomic<bool> HelperRanBeforeItsEnd{false};

}  // namespace

namespace com::quandrel::veltor::wrapper {

bool HelperRuntimeRunning() {
  const std::uint64_t token = HelperToken.load();
  return token != 0 && RuntimeWatch::Instance().Alive(token);
}

void RestartEndedHelperRuntime(const std::string& appstore) {
  if (HelperRuntimeRunning() || !HelperRanBeforeItsEnd.load()) return;
  logger::Info("the helper runtime has ended: started again");
  StartHelperProcess(appstore.c_str());
}

}  // namespace com::quandrel::veltor::wrapper

extern "C" int StartHelperProcess(const char* appstore) {
  if (wrapper::HelperRuntimeRunning()) return VELTOR_OK;
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  platform::ClientManager* manager = platform::ClientManager::Instance();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  const std::string applet = wrapper::constants::kVelTorHelperAppid;
  const std::string store = appstore != nullptr ? appstore : "";
  logger::Debug("StartHelperProcess: {} {}", store, applet);
  if (const int served = wrapper::EnsureServer(); served != VELTOR_OK) return served;
  if (manager->Ready(applet)) return VELTOR_ERROR_APPLET_RUNNING;
  if (store.empty()) {
    logger::Info("StartHelperProcess appstore is empty");
    return VELTOR_ERROR_APPSTORE_EMPTY;
  }
  manager->AcquirePermit();
  static std::mutex helper_mutex;  // one helper runtime at a time, however many set-ups race
  std::lock_guard<std::mutex> lock(helper_mutex);
  if (wrapper::HelperRuntimeRunning()) return VELTOR_OK;
  json configuration;
  std::string bundle_path;
  if (const int result = wrapper::ReadStoreConfiguration(store, configuration); result != VELTOR_OK) return result;
  if (const int result = ValidateParam(configuration, bundle_path); result != VELTOR_OK) return result;
  const std::string identify = wrapper::HelperIdentify(manager->NextSequence());
  configuration["helper_process"] = "1";
  std::uint64_t parameter_file = 0;
  std::optional<json> start = wrapper::MakeUpParam(configuration, applet, identify, nullptr, nullptr, &parameter_file);
  if (!start) return VELTOR_ERROR_START_FAILED;
  logger::Debug("StartHelperProcess normal start applet : {}", platform::DumpCompact(*start));
  const std::uint64_t token = wrapper::RuntimeWatch::Instance().Add(identify);
  HelperRanBeforeItsEnd.store(false);
  const int result = wrapper::SpawnRuntime(std::move(*start), bundle_path, parameter_file, token,
                                           [](bool announced) { HelperRanBeforeItsEnd.store(announced); });
  // A helper that has ended already by now has left the watch: it counts as not running.
  if (result == VELTOR_OK) HelperToken.store(token);
  return result;
}
