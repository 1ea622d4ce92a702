// Notifications from runtimes, the host hooks that ask a runtime for an answer, and the
// frameset controls.
#include <cstdlib>

#include "client_manager.h"
#include "ipc_frame.h"
#include "ipc_message_types.h"
#include "json_read.h"
#include "library_state.h"
#include "start_applet.h"
#include "veltor_wrapper.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {
namespace {

// The restart's "param" is the sealed start text; its content stays out of the log.
nlohmann::json RestartDataForLog(const nlohmann::json& data) {
  // Works on a copy, so the restart itself still gets the real "param". A text of 120 bytes is
  // logged as "<sealed 120 bytes>".
  nlohmann::json shown = data;
  if (shown.is_object() && shown.contains("param")) {
    shown["param"] = "<sealed " + std::to_string(JsonText(data, "param").size()) + " bytes>";
  }
  return shown;
}

// A frameset request to a runtime that went away in the meantime has no client either.
int FramesetResult(const char* name, ClientManager::Delivery delivery) {
  // Only a failed send is logged here; a missing client is told by the return code alone.
  if (delivery == ClientManager::Delivery::kNoClient) return VELTOR_ERROR_APPID_NO_EXISTS;
  if (delivery == ClientManager::Delivery::kFailed) {
    logger::Error("client call {} send error", name);
    return VELTOR_ERROR_FRAMESET_SEND_FAILED;
  }
  return VELTOR_OK;
}

}  // namespace

nlohmann::json ClientManager::StoreConfiguration(const std::string& appstore) {
  const std::string text = GetPackerFactory()->GetVelConfigPacker()->GetConfig(appstore.c_str());
  // With exceptions turned off, broken text gives a discarded value, which becomes null below.
  // Valid JSON of another shape, such as an array, passes through, so callers test is_object()
  // before they read keys.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// The client leaves the registry under the lock, and its open requests are failed after the lock
// is released. Null means that no client was registered under the app id.
std::shared_ptr<Client> ClientManager::TakeRegisteredClient(const std::string& appid) {
  Outstanding outstanding;
  std::shared_ptr<Client> client;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client = UnregisterClient(appid, outstanding);
  }
  if (client) FailOutstanding(client, std::move(outstanding));
  return client;
}

// Unregisters the old client, fails its open requests and starts a new runtime from the message's
// values and the parameters kept on the client. The host hears a "closed" event only if that start
// fails; after a good restart the applet simply goes on.
void ClientManager::OnIpcMessageRestart(const std::string& appid, const nlohmann::json& data) {
  logger::Debug("OnIpcMessageRestart appid: {} {}", appid, DumpCompact(RestartDataForLog(data)));
  std::shared_ptr<Client> client;
  Outstanding outstanding;
  std::vector<int> kept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client = UnregisterClient(appid, outstanding);
    // The host's lifecycle handlers belong to the applet: the runtime that replaces this one
    // raises its events to them.
    if (client) kept = KeepForRestart(*client);
  }
  // The applet was closed before this job ran, so starting it again would bring back something
  // already ended.
  if (!client) {
    logger::Info("OnIpcMessageRestart client closed, restart ignore");
    return;
  }
  FailOutstanding(client, std::move(outstanding));
  logger::Debug("OnIpcMessageUpgrade appid [{}] Close", appid);
  const std::string path = JsonText(data, "path");
  const std::string param = JsonText(data, "param");
  // The type is checked first because get<bool>() throws on a value that is not a boolean;
  // anything but a true boolean counts as false.
  const bool is_qrcode = data.is_object() && data.contains("is_qrcode") && data["is_qrcode"].is_boolean() &&
                         data["is_qrcode"].get<bool>();
  logger::Debug("kIpcRestart: {}", DumpCompact(RestartDataForLog(data)));
  // The folder and text were put on the client by OnIpcMessageInit when it consumed the parameter
  // file, so they are still at hand although the file is gone. The local shared_ptr keeps the
  // client alive for this call.
  const int result =
      wrapper::RestartRuntime(appid, path, param, is_qrcode, client->parameter_folder, client->parameter_text);
  if (result == VELTOR_OK) return;
  // No runtime takes over: for the host the applet has closed.
  logger::Error("OnIpcMessageRestart {} not restarted: {}", appid, result);
  // No new runtime will pick up what KeepForRestart set aside, so that is dropped before the close
  // is raised.
  DropKeptForRestart(appid, kept, *client);
  CallLifecycleHandle(client, kLifecycleClosed);
}

// Opens another applet on behalf of the one in "appid". A target that is already running gets a
// relaunch notice; otherwise it is started with the store's configuration plus the page, its
// parameters and the referrer.
void ClientManager::OnIpcMessageNavigateToMiniProgram(const std::string& appid, const nlohmann::json& data) {
  if (appid.empty()) {
    logger::Error("OnMessage appid is empty, should init first");
    return;
  }
  const std::string target = JsonText(data, "appId");
  const std::string path = JsonText(data, "path");
  const std::string appstore = JsonText(data, "appstore");
  nlohmann::json params = StoreConfiguration(appstore);
  if (!params.is_object()) params = nlohmann::json::object();
  // Both keys are set even without a "path": they replace values from the store's configuration,
  // and the notice below reads them.
  params["start_params"] = "";
  params["page_path"] = "";
  if (data.is_object() && data.contains("path") && data["path"].is_string()) {
    const std::size_t question = path.find('?');
    // Without a '?' the position is npos and substr takes the whole path as the page.
    params["page_path"] = path.substr(0, question);
    if (question != std::string::npos) {
      const std::size_t next = path.find('?', question + 1);
      // The parameters run from the first '?' to the second, or to the end if there is none. In
      // "p?ab?c" the marks are at 1 and 4, so the length is 4 - 1 - 1 = 2 and the result is "ab";
      // "p?x=1" gives "x=1".
      params["start_params"] = path.substr(question + 1, next == std::string::npos ? next : next - question - 1);
    }
  }
  if (data.is_object() && data.contains("extraData")) {
    // Stored as JSON text, not as a nested object. "appId" here is the calling applet, not the
    // target.
    params["referrerInfo"] = DumpCompact(nlohmann::json{{"appId", appid}, {"extraData", data["extraData"]}});
  }
  // A running target gets just these fields; the store's configuration goes only to a fresh start.
  nlohmann::json notify{{"page_path", params["page_path"]}, {"start_params", params["start_params"]}};
  if (params.contains("referrerInfo")) notify["referrerInfo"] = params["referrerInfo"];
  // Only a missing client leads to a start. After a failed send the target still counts as
  // present, so it is not started a second time.
  switch (WithClient(target, kIpcMessageRelaunchNotify, notify)) {
    case Delivery::kNoClient:
      StartApplet(appstore.c_str(), target.c_str(), &params, nullptr);
      return;
    case Delivery::kFailed:
      logger::Error("SendMessage failed");
      return;
    case Delivery::kWritten:
      return;
  }
}

void ClientManager::OnIpcMessageAppVisiable(const std::string& appid, const nlohmann::json& data) {
  if (appid.empty()) {
    logger::Error("OnMessage appid is empty, should init first");
    return;
  }
  // Without a boolean "show" the message is ignored, so a malformed one neither shows nor hides
  // the applet.
  if (!data.is_object() || !data.contains("show") || !data["show"].is_boolean()) return;
  if (data["show"].get<bool>()) {
    Show(appid, 0);
  } else {
    Hide(appid);
  }
}

void ClientManager::OnIpcMessageDomReady(const std::string& appid, const nlohmann::json&) {
  if (appid.empty()) {
    logger::Error("OnIpcMessageDomReady appid is empty, should init first");
    return;
  }
  std::shared_ptr<Client> client;
  std::string level;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client = GetClient(appid);
    // Copied under the lock together with the client, so that sending and preloading below run
    // without holding it.
    level = client_log_level_;
  }
  if (!client) {
    logger::Info("OnIpcMessageDomReady client closed, msg ignore");
    return;
  }
  // The event itself was raised as the message was read (OnMessage).
  logger::Info("client call OnIpcMessageDomReady");
  // The runtime is told the log level once its page is ready; an empty level means there is none
  // to pass on.
  if (!level.empty()) Send(appid, kIpcMessageSetLogLevel, nlohmann::json{{"level", level}});
  PreloadProcess(client->appstore);
}

// Keeps a spare runtime waiting for the store, which a later start can take over through
// TakePendingClient. VELTOR_OK does not say that one was started.
int ClientManager::PreloadProcess(const std::string& appstore) {
  if (IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  const nlohmann::json configuration = StoreConfiguration(appstore);
  if (configuration.is_object() && configuration.contains("preload_process_number")) {
    const nlohmann::json& value = configuration["preload_process_number"];
    // The value works as a switch: 0 or "0" turns preloading off, while 3 starts no more than 1
    // does. Text that does not begin with a number also reads as 0.
    const long long number = value.is_number() ? value.get<long long>()
                                               : std::strtoll(JsonText(configuration, "preload_process_number", "1").c_str(),
                                                              nullptr, 10);
    if (number == 0) return VELTOR_OK;
  }
  // An empty app id starts a runtime without an applet. The count includes runtimes already handed
  // an applet but still pending, so no further spare is started until they have announced it.
  if (PendingClientSize(appstore) == 0) StartApplet(appstore.c_str(), "", nullptr, nullptr);
  return VELTOR_OK;
}

void ClientManager::OnIpcMessageErrorPageShow(const std::string& appid, const nlohmann::json&) {
  if (appid.empty()) {
    logger::Error("OnIpcMessageErrorPageShow appid is empty, should init first");
    return;
  }
  std::shared_ptr<Client> client;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client = GetClient(appid);
  }
  if (!client) {
    logger::Info("OnIpcMessageErrorPageShow client closed, msg ignore");
    return;
  }
  // The event itself was raised as the message was read (OnMessage).
  logger::Info("client call OnIpcMessageErrorPageShow");
}

void ClientManager::OnkIpcH5TitleChange(const std::string&, const nlohmann::json&) {}

void ClientManager::OnIpcLifecycleClosed(const std::string& appid, const nlohmann::json&) {
  if (appid.empty()) {
    logger::Error("OnIpcLifecycleClosed appid is empty, should init first");
    return;
  }
  // Unregistered before the event is raised, while the local pointer keeps the client alive for
  // it. If another path has already removed the client, no second "closed" is raised from here.
  std::shared_ptr<Client> client = TakeRegisteredClient(appid);
  if (!client) {
    logger::Info("OnIpcLifecycleClosed client not found ignore");
    return;
  }
  logger::Info("client call OnIpcLifecycleClosed {}", client->identify);
  CallLifecycleHandle(client, kLifecycleClosed);
  logger::Info("client OnClientClose");
}

void ClientManager::OnIpcMessageMoreBtnClick(const std::string& appid, const nlohmann::json& data) {
  if (appid.empty()) {
    logger::Error("OnIpcMessageMoreBtnClick appid is empty, should init first");
    return;
  }
  logger::Info("client call OnMoreBtnClick");
  const std::string menu_id = JsonText(data, "menu_id");
  std::lock_guard<std::mutex> lock(mutex_);
  (void)GetClient(appid);  // the host registers no more-button handlers: nothing to call
  (void)menu_id;
}

// VELTOR_OK means only that the request was written. The handler and its user_data wait in the
// stored entry until the runtime's answer of the same message type takes it.
int ClientManager::InvokeBack(const std::string& appid, VelTorBackHandler handler, void* user_data) {
  logger::Info("client call InvokeBack");
  ClientCallback entry;
  entry.kind = kBackRequest;
  entry.hook = handler;
  entry.user_data = user_data;
  switch (SendRequest(appid, std::move(entry), kIpcMessageBackButtonClick, nlohmann::json::object(), "callback_id")) {
    case Delivery::kNoClient:
      logger::Error("client call InvokeBack not found");
      return VELTOR_ERROR_BACK_NO_CLIENT;
    case Delivery::kFailed:
      logger::Error("client call InvokeBack send error");
      return VELTOR_ERROR_BACK_SEND_FAILED;
    case Delivery::kWritten:
      break;
  }
  return VELTOR_OK;
}

int ClientManager::CustomInfo(const std::string& appid, int type, const std::string& params,
                              VelTorCustomInfoHandler handler, void* user_data) {
  logger::Info("client call CustomInfo, type {}", type);
  // The text must be valid JSON, so an empty string is refused before anything is stored or sent.
  // It is only checked, not parsed: {"a":1} travels as a string inside "params".
  if (!nlohmann::json::accept(params)) return VELTOR_ERROR_CUSTOM_INFO_FAILED;
  ClientCallback entry;
  entry.kind = kCustomInfoRequest;
  entry.hook = handler;
  entry.user_data = user_data;
  switch (SendRequest(appid, std::move(entry), kIpcMessageCustomInfo,
                      nlohmann::json{{"custom_type", type}, {"params", params}}, "callback_id")) {
    case Delivery::kNoClient:
      logger::Error("client call CustomInfo not found");
      return VELTOR_ERROR_CUSTOM_INFO_FAILED;
    case Delivery::kFailed:
      logger::Error("client call CustomInfo send error");
      return VELTOR_ERROR_CUSTOM_INFO_FAILED;
    case Delivery::kWritten:
      break;
  }
  return VELTOR_OK;
}

void ClientManager::OnIpcMessageBackButtonClick(const std::string& appid, const nlohmann::json& data) {
  // OnMessage answers this type through its route and does not dispatch to this method, yet the
  // type needs its entry in handlers_, because types without one are dropped before the route is
  // looked up. The dereference relies on AnswerRouteOf knowing the type.
  AnswerNow(*AnswerRouteOf(kIpcMessageBackButtonClick), appid, data);
}

void ClientManager::OnIpcMessageCustomInfo(const std::string& appid, const nlohmann::json& data) {
  AnswerNow(*AnswerRouteOf(kIpcMessageCustomInfo), appid, data);
}

// Success means that the message was written to the runtime, not that the runtime has applied it.
int ClientManager::FrameSetStretch(const std::string& appid, int stretch) {
  logger::Info("client call FrameSetStretch");
  return FramesetResult("FrameSetStretch",
                        WithClient(appid, kIpcMessageFrameSetStretch, nlohmann::json{{"stretch", stretch}}));
}

int ClientManager::FrameSetSwap(const std::string& appid) {
  logger::Info("client call FrameSetSwap");
  return FramesetResult("FrameSetSwap", WithClient(appid, kIpcMessageFrameSetSwap, nlohmann::json::object()));
}

}  // namespace com::quandrel::veltor::platform
