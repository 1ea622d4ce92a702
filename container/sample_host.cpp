/*
 * Drives the library in a fixed order: fill a parameter set for a store, register the callbacks,
 * initialise the store with that set, then start an applet on it with a second set. The store name
 * ties the steps together, so the name given to a start must be one that was initialised before.
 * The parameter sets are local objects that live to the end of the method and so outlast the calls
 * that receive their handles.
 */
#include "sample_host.h"

#include <cstdlib>

#include "config_file.h"
#include "container_output.h"
#include "container_settings.h"
#include "host_handlers.h"
#include "nickname_table.h"
#include "veltor_api.h"

namespace com::quandrel::veltor::container {
namespace {

// A host page; the library's start-parameter table does not carry it to the runtime.
constexpr char kPrivacyPage[] = "https://privacy.sample.invalid";

// A parameter handle that frees itself.
class Params {
 public:
  Params() : handle_(veltor_create_params()) {}
  // Takes over a handle made elsewhere, as RunCustom does with the one from veltor_build_params;
  // the destructor frees it.
  explicit Params(VelTorParams handle) : handle_(handle) {}
  ~Params() { veltor_destory_params(handle_); }
  // A copy would hold the same handle, and both destructors would then free it.
  Params(const Params&) = delete;
  Params& operator=(const Params&) = delete;

  Params& Set(const char* key, const std::string& value) {
    veltor_params_set(handle_, key, value.c_str());
    return *this;
  }
  VelTorParams get() const { return handle_; }

 private:
  VelTorParams handle_;
};

// A store with the sample credentials and the default server.
void SetSampleStore(Params* config, const char* appstore, const std::string& exe_path) {
  config->Set("appstore", appstore).Set("appkey", kSampleAppKey).Set("secret", kSampleAppSecret);
  config->Set("domain", kSampleServer).Set("enable_sandbox", "0");
  // An empty location leaves the key out altogether instead of storing empty text.
  if (!exe_path.empty()) config->Set("exe_path", exe_path);
}

// The debugging switch of a store configuration or a start, when asked for.
void SetRemoteDebug(Params* params, bool remote_debug) {
  if (remote_debug) params->Set("remote_debug", "1");
}

}  // namespace

std::string SampleHost::ExePath() {
  const char* value = std::getenv("VELTOR_EXE_PATH");
  // std::string must not be built from a null pointer, which getenv returns for an unset variable.
  return value ? std::string(value) : std::string();
}

void SampleHost::RunTerminal(bool remote_debug) {
  const std::string exe_path = ExePath();
  Params store_one;
  SetSampleStore(&store_one, "1", exe_path);
  SetRemoteDebug(&store_one, remote_debug);
  RegisterProxyMethods();
  veltor_register_api_v2(kVelTorWebViewApi, "customApi", &WebviewTest, nullptr);
  veltor_init_with_config("1", store_one.get());

  Params store_two;
  SetSampleStore(&store_two, "2", exe_path);
  veltor_register_api_v2(kVelTorAppletApi, "base_setting", &BaseSetting, nullptr);
  veltor_register_api_v2(kVelTorAppletApi, "navigate_to_mini_program", &NavigateToMiniProgram, nullptr);
  veltor_register_api_v2(kVelTorAppletApi, "open_external_link", &OpenExternalLink, nullptr);
  veltor_register_api_v2(kVelTorWebViewApi, "webview_test", &WebviewTest, nullptr);
  veltor_init_with_config("2", store_two.get());

  Params start;
  start.Set("window_width", "1600").Set("window_height", "900");
  SetRemoteDebug(&start, remote_debug);
  start.Set("custom_privacy_page", kPrivacyPage);
  RegisterLifecycle(kIdTabbed);
  veltor_start_applet_params("2", kIdTabbed, start.get());
}

void SampleHost::RunKvx(const std::string& nickname, bool remote_debug) {
  const char* app_id = FindSampleAppId(nickname);
  // An unknown nickname ends here, before a store is set up or a callback registered.
  if (!app_id) return;
  Params store;
  SetSampleStore(&store, "1", ExePath());
  store.Set("preload_process_number", "0");
  RegisterLifecycle(app_id);
  RegisterProxyMethods();
  if (nickname == kFramesetNickname) {
    veltor_register_api_v2(kVelTorAppletApi, "frameset_swap", &FramesetSwap, nullptr);
    veltor_register_api_v2(kVelTorAppletApi, "frameset_stretch", &FramesetStretch, nullptr);
    // These go on the store, so they have to be set before veltor_init_with_config receives the
    // handle; RunTerminal puts its window size on the start instead.
    store.Set("window_width", "900").Set("window_height", "1000");
  }
  veltor_init_with_config("1", store.get());
  Params start;
  start.Set("window_type", "1").Set("custom_privacy_page", kPrivacyPage);
  SetRemoteDebug(&start, remote_debug);
  veltor_start_applet_params("1", app_id, start.get());
}

void SampleHost::RunCustom(const std::string& app_key, const std::string& secret, const std::string& domain,
                           const std::string& app_id, const std::string& exe_path, bool remote_debug) {
  Params store;
  store.Set("appstore", "1").Set("appkey", app_key).Set("secret", secret).Set("domain", domain);
  // No runtime is pre-started for a next applet: a store setting, read after the first page.
  store.Set("exe_path", exe_path).Set("preload_process_number", "0");
  veltor_init_with_config("1", store.get());

  std::string warning;
  const nlohmann::json config = ReadConfigObject("config.json", &warning);
  // A warning is only printed; the start goes on with whatever object ReadConfigObject returned.
  if (!warning.empty()) WriteLine(warning);
  // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw. The temporary string lives until the full expression ends, so its c_str() is
  // valid during the call.
  Params start(veltor_build_params(config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str()));
  SetRemoteDebug(&start, remote_debug);
  // Registered before the start: once the runtime has connected the library refuses them,
  // and the close of the applet would never end the container.
  RegisterLifecycle(app_id.c_str());
  veltor_start_applet_params("1", app_id.c_str(), start.get());
}

// Relies on an earlier Run method having initialised store "1", and registers no lifecycle
// callback of its own.
void SampleHost::StartOnStoreOne(const std::string& app_id) {
  Params start;
  start.Set("window_type", "1");
  veltor_start_applet_params("1", app_id.c_str(), start.get());
}

}  // namespace com::quandrel::veltor::container
