/*
 * Routes the script calls of one view to the module that serves each name. The constructor fills
 * the name and scope tables and reads the host's name lists; after that, Dispatch resolves a call
 * under the mutex, releases it and runs the module. A scoped call without recorded consent is
 * rewritten into an "authorize" call that carries the original inside, so that it can be replayed
 * later with "auth" set. Names that no built-in module may serve in this kind of view fall back to
 * the host's lists.
 */
#include "apis/api_manager.h"

#include <QMutexLocker>
#include <algorithm>
#include <utility>

#include "app/veltor_service.h"
#include "apis/audio_module.h"
#include "apis/authorize_grants.h"
#include "apis/authorize_module.h"
#include "apis/clipboard_module.h"
#include "apis/crypto_module.h"
#include "apis/custom_api_module.h"
#include "apis/file_module.h"
#include "apis/html_web_view_module.h"
#include "apis/image_module.h"
#include "apis/jssdk_module.h"
#include "apis/location_module.h"
#include "apis/media_module.h"
#include "apis/mini_program_module.h"
#include "apis/network_module.h"
#include "apis/performance_module.h"
#include "apis/record_module.h"
#include "apis/router_module.h"
#include "apis/setting_module.h"
#include "apis/socket_module.h"
#include "apis/storage_module.h"
#include "apis/system_info_module.h"
#include "apis/ui_module.h"
#include "apis/update_module.h"
#include "apis/user_info_module.h"
#include "apis/web_custom_api_module.h"
#include "apis/web_socket_module.h"
#include "domain/api_callbacks.h"
#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;

namespace {

// The host's API names from one setting: every element must be a text, else none count.
std::vector<std::string> NameList(const nlohmann::json& settings, const char* key) {
  std::vector<std::string> names;
  if (!settings.is_object()) return names;
  const auto found = settings.find(key);
  if (found == settings.end() || !found->is_array()) return names;
  for (const auto& item : *found) {
    // One wrong element discards the names gathered so far: ["a", 5] gives an empty list, not "a".
    if (!item.is_string()) return {};
    names.push_back(item.get<std::string>());
  }
  return names;
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The three callbacks of a call, each handing the module's answer to the result function
// with the code of its kind (whatever code the module put in).
std::shared_ptr<util::ApiCallbacks> WrapResult(ApiManager::ResultFunction on_result) {
  // The three callbacks share this one copy of the result function, so state inside it is common
  // to success, failure and cancel.
  auto target = std::make_shared<ApiManager::ResultFunction>(std::move(on_result));
  auto deliver = [target](util::ApiResponse response, int code) {
    response.SetCode(code);
    if (*target) (*target)(std::move(response));
  };
  // Cancel brings no response of its own, so the result function gets an empty object with the
  // cancel code.
  return std::make_shared<util::ApiCallbacks>(
      [deliver](util::ApiResponse response) { deliver(std::move(response), util::ApiResult::kSuccess); },
      [deliver](util::ApiResponse response) { deliver(std::move(response), util::ApiResult::kFail); },
      [deliver] { deliver(util::ApiResponse(nlohmann::json::object()), util::ApiResult::kCancel); });
}

}  // namespace

void ApiManager::InstallDispatcherFactory() {
  webview::ApiDispatcher::SetFactory(
      [](std::shared_ptr<domain::PageModel> page) { return std::make_shared<ApiManager>(std::move(page)); });
}

ApiManager::ApiManager(std::shared_ptr<domain::PageModel> page) : page_(std::move(page)) {
  // IsWebView and Resolve dereference page_ without a check, so it must never stay null.
  if (!page_) page_ = std::make_shared<domain::PageModel>();
  // The two host modules are kept outside apis_: their names come from the configuration, and only
  // ResolveHostApi hands them out.
  web_custom_module_ = std::make_shared<WebCustomApiModule>(page_);
  custom_module_ = std::make_shared<CustomApiModule>(page_);
  RegisterBuiltinModules();
  LoadCustomApiNames();
}

ApiManager::~ApiManager() = default;

// The built-in modules in their fixed order. A module of another part of the runtime fills
// its numbered line with Register(std::make_shared<TheModule>(page_)) and its include above;
// until then its names are unhandled.
void ApiManager::RegisterBuiltinModules() {
  // The order decides who owns a shared name, because Register keeps the first. This module must
  // stay registered: Resolve sends every call that still needs consent to the name "authorize".
  Register(std::make_shared<AuthorizeModule>(page_));  // 1
  Register(std::make_shared<CryptoModule>(page_));     // 2
  Register(std::make_shared<ImageModule>(page_));  // 3
  Register(std::make_shared<FileModule>(page_));   // 4
  Register(std::make_shared<JssdkModule>(page_));  // 5
  Register(std::make_shared<RouterModule>(page_));       // 6
  Register(std::make_shared<NetworkModule>(page_));      // 7
  Register(std::make_shared<SystemInfoModule>(page_));   // 8
  Register(std::make_shared<HtmlWebViewModule>(page_));  // 9
  Register(std::make_shared<StorageModule>(page_));      // 10
  Register(std::make_shared<ClipboardModule>(page_));  // 11
  Register(std::make_shared<LocationModule>(page_));   // 12
  Register(std::make_shared<UiModule>(page_));  // 13
  Register(std::make_shared<WebSocketModule>(page_));  // 14
  Register(std::make_shared<MiniProgramModule>(page_));  // 15
  Register(std::make_shared<UpdateModule>(page_));       // 16
  Register(std::make_shared<MediaModule>(page_));   // 17
  Register(std::make_shared<AudioModule>(page_));   // 18
  Register(std::make_shared<RecordModule>(page_));  // 19
  Register(std::make_shared<SettingModule>(page_));      // 20
  Register(std::make_shared<UserInfoModule>(page_));     // 21
  Register(std::make_shared<PerformanceModule>(page_));  // 22
  Register(std::make_shared<SocketModule>(page_));  // 23
  // These names only skip the log line in Dispatch; when nobody serves them, the caller still gets
  // the failure answer.
  silent_apis_ = {"reportApmMonitor", "initReady"};
}

// Read once per view, at construction: a later change of the settings reaches only views created
// after it.
void ApiManager::LoadCustomApiNames() {
  const nlohmann::json& settings = VelTorService::GetInstance().GetConfig().settings_;
  custom_apis_ = NameList(settings, "apis");
  custom_web_apis_ = NameList(settings, "web_apis");
}

void ApiManager::Register(const std::shared_ptr<ApiModule>& module) {
  if (!module) return;
  // The module is asked for its names and scopes before the lock is taken, so its overrides never
  // run under the mutex.
  const QStringList names = module->GetApis();
  if (names.isEmpty()) return;
  const QHash<QString, QString> scopes = module->GetScopes();
  QMutexLocker lock(&mutex_);
  for (const QString& name : names) {
    if (name.isEmpty()) continue;
    // The duplicate is skipped before its scope is stored; otherwise the losing module could put
    // its scope on a name that the first module serves.
    if (apis_.contains(name)) {
      VT_LOG(Warning).noquote() << "ignore duplicated api: " + name;
      continue;
    }
    if (const auto scope = scopes.constFind(name); scope != scopes.constEnd()) {
      scopes_.insert(name, *scope);
    }
    apis_.insert(name, module);
  }
}

// Takes the mutex itself, which is not recursive, so code that already holds the lock must read
// apis_ directly, as Resolve does.
std::shared_ptr<ApiModule> ApiManager::ModuleFor(const QString& name) const {
  QMutexLocker lock(&mutex_);
  return apis_.value(name);
}

// Counts names, not modules: a module with two names adds two.
int ApiManager::ApiCount() const {
  QMutexLocker lock(&mutex_);
  return apis_.size();
}

void ApiManager::Dispatch(domain::VelTorBridgeModel& request, ResultFunction on_result,
                          nlohmann::json* sync_result) {
  QMutexLocker lock(&mutex_);
  const std::shared_ptr<ApiModule> module = Resolve(request);
  if (!module) {
    const std::string name = request.C.toStdString();
    // Released before the answer goes out, because the result function may start another call on
    // this view, which would block on the mutex.
    lock.unlock();
    if (!Contains(silent_apis_, name)) {
      VT_LOG(Info).noquote() << "Warning unhandle api manager event: " + request.C;
    }
    // The prompt road reads the slot alone: an unserved name must not read as a success there.
    if (sync_result != nullptr && sync_result->is_null()) {
      *sync_result = nlohmann::json{{"errMsg", name + ":fail not supported"}};
    }
    // The asynchronous caller learns of the failure from the code alone; the message text goes
    // only into the synchronous slot.
    util::ApiResponse response(nlohmann::json::object());
    response.SetCode(util::ApiResult::kFail);
    if (on_result) on_result(std::move(response));
    return;
  }
  // Must be set before Invoke, since modules answer through the request. For a call turned into
  // "authorize", the wrapped function is still that of the original caller.
  request.callbacks = WrapResult(std::move(on_result));
  // The local pointer keeps the module alive while it runs without the lock.
  lock.unlock();
  module->Invoke(request, sync_result);
}

// The caller must hold mutex_, as the tables are read here without locking.
std::shared_ptr<ApiModule> ApiManager::Resolve(domain::VelTorBridgeModel& request) {
  const auto found = apis_.constFind(request.C);
  // A web-page view shows remote content: it reaches only the modules made for it.
  if (found == apis_.constEnd() || (IsWebView() && !(*found)->IsWebModule())) {
    // A built-in name closed to web-page views can still be served there if the host lists it
    // under "web_apis".
    return ResolveHostApi(request.C);
  }
  const auto scope = scopes_.constFind(request.C);
  if (scope == scopes_.constEnd()) return *found;
  // "auth" is the replay of a call the user allowed; it counts only when the window
  // recorded that consent for this view's call, or the user accepted the scope before.
  const nlohmann::json params = ApiModule::Params(request);
  // The claim is tested first because Honour uses up the one-shot grant; a call without "auth"
  // must not spend it.
  if (JsonUtil::GetBool(params, "auth", false) &&
      AuthorizeGrants::GetInstance().Honour(page_->id, request.C, request.callbackId, *scope)) {
    return *found;
  }
  RewriteAsAuthorize(request, *scope, params);
  // Looked up directly, past the web-page test above, so a scoped call from a web page also
  // reaches the consent flow although AuthorizeModule is no web module.
  return apis_.value(QStringLiteral("authorize"));
}

// The two lists never mix: a name listed only under "apis" gives null when a web page calls it.
std::shared_ptr<ApiModule> ApiManager::ResolveHostApi(const QString& name) const {
  const std::string key = name.toStdString();
  if (IsWebView()) {
    if (Contains(custom_web_apis_, key)) return web_custom_module_;
  } else if (Contains(custom_apis_, key)) {
    return custom_module_;
  }
  return nullptr;
}

void ApiManager::RewriteAsAuthorize(domain::VelTorBridgeModel& request, const QString& scope,
                                    const nlohmann::json& params) const {
  // Built before the request is overwritten below, or the original name, command and type would be
  // lost. The arguments go in as parsed JSON, not as text, and are null when the call had none.
  nlohmann::json origin_event = {
      {"C", request.C.toStdString()},           {"command", request.command.toStdString()},
      {"callbackId", request.callbackId},       {"type", request.type.toStdString()},
      {"data", request.data.toStdString()},     {"paramsString", params},
  };
  const nlohmann::json rewritten = {{"scope", scope.toStdString()}, {"origin_event", std::move(origin_event)}};
  request.paramsString = JsonUtil::Dump(rewritten);
  // callbackId and callbacks stay as they were. A call "pick" with callbackId 7 becomes
  // "authorize" with 7, and origin_event keeps "pick" and 7, the pair a grant is matched against.
  request.C = QStringLiteral("authorize");
  request.command = QStringLiteral("postMessage");
  request.type = QStringLiteral("invoke");
}

}  // namespace com::quandrel::veltor::service
