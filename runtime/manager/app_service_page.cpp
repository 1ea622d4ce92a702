/*
 * Runs the applet's service view and carries messages between it, the page layer and the host.
 * Once the view has loaded, the launch option and user info are injected and ServiceCreated is
 * emitted; the view then answers with its start event, which brings the app config, and its ready
 * event, which releases the notices held by NotifyWhenStarted. In a pre-started runtime this stops
 * after the load until PendingStart adopts an applet. The flags view_loaded_, adopted_ and
 * service_started_ record how far this has come, so load and adoption may happen in either order.
 */
#include "manager/app_service_page.h"

#include <QStringList>
#include <cstdlib>
#include <memory>
#include <spdlog/spdlog.h>

#include "api/launch_query_params.h"
#include "api/launch_timeline.h"
#include "apis/custom_api_service.h"
#include "app/instance_guard.h"
#include "app/logging.h"
#include "app/safe_path.h"
#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "domain/page_model.h"
#include "ipc_message_types.h"
#include "manager/app_ipc_manager.h"
#include "manager/launch_failures.h"
#include "engine/engine_profile.h"
#include "manager/spare_view.h"
#include "storage/package_store.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using domain::VelTorBridgeModel;
using nlohmann::json;
using service::VelTorService;
using util::ScriptLiteral;

namespace {

// Values of a message's extraCommand that choose its way through OnServiceMessage and RouteRecord.
// OnWidgetEvent also writes the router value into the messages it builds.
constexpr char kRouterMessage[] = "__router_message__";
constexpr char kLocationMessage[] = "__location_message__";
constexpr char kExecuteServiceBridge[] = "__execute_service_bridge";
constexpr char kInvokeCustomApi[] = "__process_invoke_customapi__";
constexpr char kCallWebviewApi[] = "__process_call_webview_api__";

void RecordServiceStep(const QString& milestone, int level) {
  api::LaunchTimeline::Instance().Record(milestone.toStdString(), level);
}

// An outside value that must be JSON: re-written when it is, else the fallback.
QString JsonOr(const QString& text, const char* fallback) {
  return util::JsonUtil::IsValid(text.toStdString()) ? ScriptLiteral::JsonText(text) : QString::fromLatin1(fallback);
}

}  // namespace

AppServicePage::AppServicePage(QObject* parent, api::VeltorOpenApi* open_api, AppWindow* window)
    : QObject(parent), open_api_(open_api), window_(window) {}

AppServicePage::~AppServicePage() { DeleteServiceWebview(); }

// Without recreate an existing view is kept, so a repeated call does nothing. With it the old view
// is deleted first and the new one's model is marked "old".
void AppServicePage::CreateServiceWebview(bool recreate) {
  if (recreate) {
    DeleteServiceWebview();
  } else if (service_view_) {
    return;
  }
  const domain::PageModel model(domain::NextViewId(), QString(), QStringLiteral("about:blank"),
                                recreate ? QStringLiteral("old") : QString(), QString(), domain::kPageService);
  // The spare saves building a view; when there is none, or Take hands out nothing, a new one is
  // made.
  webview::VelTorWebView* view = spare_view_ ? spare_view_->Take(model, 0, 0) : nullptr;
  if (view == nullptr) view = new webview::VelTorWebView(nullptr, model, 0, 0);
  service_view_ = view;
  // Only views made here are connected to OnServiceViewLoaded; SetServiceWebview adds no such
  // connection.
  connect(view, &webview::VelTorWebView::DOMContentLoaded, this, &AppServicePage::OnServiceViewLoaded);
}

void AppServicePage::SetServiceWebview(webview::VelTorWebView* view) {
  // The replaced view is deleted through the event loop, so a call still running inside it can
  // return first. Setting the current view again deletes nothing.
  if (service_view_ && service_view_ != view) service_view_->deleteLater();
  service_view_ = view;
}

void AppServicePage::DeleteServiceWebview() {
  // Deletes at once, unlike SetServiceWebview, so it must not be reached from a call still running
  // inside the view. Deleting null does nothing.
  delete service_view_.data();
  service_view_ = nullptr;
}

void AppServicePage::OnServiceViewLoaded() {
  RecordServiceStep(QStringLiteral("service webview loaded"), 3);
  // Set before the pending test, because PendingStart reads it. If the load comes first,
  // PendingStart injects the options and emits ServiceCreated; if the adoption comes first, the
  // lines at the end of this method do.
  view_loaded_ = true;
  // A pre-started runtime waits for its applet; once adopted (also before this load) the
  // launch goes on here.
  if (VelTorService::GetInstance().GetConfig().pending_ && !adopted_) {
    // What the adopted applet's start can use is made now: a blank view with its renderer up.
    if (spare_view_ && !spare_view_->Ready()) {
      // The lambda needs its own connection to cut it, yet the connection exists only after
      // connect returns; the shared object is captured empty and filled by the assignment.
      auto once = std::make_shared<QMetaObject::Connection>();
      *once = connect(spare_view_, &SpareView::Loaded, this, [once] {
        // Cut on the first signal, so later loads of the spare view do not record the step again.
        disconnect(*once);
        RecordServiceStep(QStringLiteral("pending runtime ready"), 3);
      });
      // Called after connecting, so that even an immediate Loaded signal would be heard.
      spare_view_->Prepare();
    } else {
      RecordServiceStep(QStringLiteral("pending runtime ready"), 3);
    }
    return;
  }
  // The options are injected before the signal, so whatever a listener starts in the view comes
  // after them.
  InjectLaunchOption();
  emit ServiceCreated();
}

// Takes only parts with exactly one "=" and keeps values as strings: "a=1&b=2&c" gives
// {"a":"1","b":"2"}, and "t=x=y" splits into three pieces and is left out. A repeated key keeps
// its last value.
json AppServicePage::QueryOf(const QString& start_params) {
  json query;
  for (const QString& part : start_params.split(QLatin1Char('&'))) {
    const QStringList pieces = part.split(QLatin1Char('='));
    if (pieces.size() == 2) query[pieces[0].toStdString()] = pieces[1].toStdString();
  }
  return query;
}

// Start values enter the script through ScriptLiteral and not as raw text; a referrer info that is
// not JSON becomes {}.
QString AppServicePage::LaunchOptionScript() {
  const service::VelTorBootConfig& config = VelTorService::GetInstance().GetConfig();
  return QStringLiteral("window._launchOption = {\n  path: ") +
         ScriptLiteral::Text(service::PackageStore::GetStartPagePath(config)) +
         QStringLiteral(",\n  scene: 1001,\n  query: ") + ScriptLiteral::Json(QueryOf(config.GetStartParams())) +
         QStringLiteral(",\n  referrerInfo: ") + JsonOr(config.GetReferrerInfo(), "{}") + QStringLiteral("\n};");
}

// The channel's fallback is decided in the page: an empty string is falsy in JavaScript, so "||"
// then yields 'veltordesktop'.
QString AppServicePage::UserInfoScript() {
  const service::VelTorBootConfig& config = VelTorService::GetInstance().GetConfig();
  return QStringLiteral("window.__ext_user_info = {\n  appId: ") + ScriptLiteral::Text(config.app_id_) +
         QStringLiteral(",\n  userId: ") + ScriptLiteral::Text(config.current_user_id_) +
         QStringLiteral(",\n  phone: ") + ScriptLiteral::Text(config.GetCurrentPhoneNumber()) +
         QStringLiteral(",\n  channel: ") + ScriptLiteral::Text(config.GetCurrentChannel()) +
         QStringLiteral(" || 'veltordesktop',\n  apiServer: ") + ScriptLiteral::Text(config.domain_) +
         QStringLiteral(",\n};");
}

void AppServicePage::InjectLaunchOption() {
  ExecuteJavascript(LaunchOptionScript());
  ExecuteJavascript(UserInfoScript());
}

void AppServicePage::ExecuteJavascript(const QString& code) {
  // Without a view or client the script is dropped, not queued, so a caller must know that the
  // view is there.
  if (service_view_ && service_view_->client()) service_view_->client()->ExecuteJS(code);
}

void AppServicePage::CallServiceSubscribeHandler(const QString& event_name, const QString& params,
                                                 int64_t webview_id) {
  if (!service_view_ || !service_view_->client()) return;
  webview::VelTorWebClient* client = service_view_->client();
  // The kind of the view decides which handler hears the event. A web entry page is addressed as a
  // page, so webview_id is not passed on, and for other kinds the event is dropped.
  switch (service_view_->page_model_->kind) {
    case domain::kPageService:
      client->ServiceSubscribeHandler(event_name, params, webview_id);
      break;
    case domain::kPageWebEntry:
      client->PageSubscribeHandler(event_name, params);
      break;
    default:
      break;
  }
}

// Before the start each call makes its own connection, and Qt runs them in the order they were
// made, so waiting notices arrive in the order of the calls.
void AppServicePage::NotifyWhenStarted(const QString& event, const QString& params) {
  if (service_started_) {
    CallServiceSubscribeHandler(event, params, 0);
    return;
  }
  // Delivered once, right after the service starts; a later start (a re-created view) does
  // not repeat it.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(this, &AppServicePage::ServiceStarted, this, [this, connection, event, params] {
    disconnect(*connection);
    CallServiceSubscribeHandler(event, params, 0);
  });
}

void AppServicePage::NotifyCheckForUpdate(bool has_update) {
  NotifyWhenStarted(QStringLiteral("onCheckForUpdate"), JsonUtil::Dump(json{{"hasUpdate", has_update}}));
}

void AppServicePage::NotifyUpdateReady() { NotifyWhenStarted(QStringLiteral("onUpdateReady"), QStringLiteral("{}")); }

// Packs a widget's navigation into the same form as a router message from a page, so listeners of
// RouteMessage handle both alike. The overload without a callback id sends 0.
void AppServicePage::OnWidgetEvent(const QString& route_type, const QString& url, const QString& query,
                                   const QString& opentype, int callback_id) {
  VelTorBridgeModel model;
  model.command = route_type;
  model.extraCommand = QLatin1String(kRouterMessage);
  model.paramsString = JsonUtil::Dump(json{{"url", url.toStdString()},
                                           {"query", query.toStdString()},
                                           {"opentype", opentype.toStdString()},
                                           {"callback_id", callback_id}});
  emit RouteMessage(model);
}

void AppServicePage::OnWidgetEvent(const QString& route_type, const QString& url, const QString& query,
                                   const QString& opentype) {
  OnWidgetEvent(route_type, url, query, opentype, 0);
}

void AppServicePage::OnNotify(NotifyFrom /*from*/, NotifyType type, const QVariant& data) {
  if (type == kRunServiceScript) {
    ExecuteJavascript(data.toString());
  } else if (type == kServiceSubscribe) {
    const QVariantList items = data.toList();
    // The list holds the event name, its parameters and the view id, in that order; a shorter one
    // is ignored. The id is read through its text, so one that is no number becomes 0.
    if (items.size() < 3) return;
    CallServiceSubscribeHandler(items[0].toString(), items[1].toString(), items[2].toString().toLongLong());
  }
}

// Scripts to run and answers to earlier calls end here, before any routing. Other messages are
// parsed; those from a service page first go through the start handling, and then all but a start
// with a bad config reach RouteRecord.
void AppServicePage::OnServiceMessage(const VelTorBridgeModel& event) {
  if (event.extraCommand == QLatin1String(kExecuteServiceBridge)) {
    ExecuteJavascript(event.paramsString);
    return;
  }
  if (event.type == QLatin1String("return")) {
    if (service_view_ && service_view_->client()) {
      // An answer belongs to the call with this callbackId and is no event, so it goes straight to
      // the view's callback.
      service_view_->client()->InvokeJsCallback(event.callbackId, JsonUtil::Parse(event.paramsString.toStdString()));
    }
    return;
  }
  const json params = JsonUtil::Parse(event.paramsString.toStdString());
  if (event.pageModel.kind == domain::kPageService) {
    if (event.event == QLatin1String("custom_event_serviceStart")) {
      RecordServiceStep(QStringLiteral("OnServiceMessage: ") + event.event, 3);
      // The config must parse before kLaunch goes out, since the launch builds on it. On failure
      // LaunchFailed is the only signal, and the event is not routed.
      if (VelTorService::GetInstance().ParseAppConfig(event.paramsString) != 0) {
        VT_LOG(Error) << "custom_event_serviceStart InitWithJsonString failed";
        emit LaunchFailed(LaunchFailures::ConfigNotValid());
        return;
      }
      emit NotifyOther(kLaunch, QVariant::fromValue(nullptr));
    } else {
      OnServiceViewEvent(event);
    }
  }
  // Service events come here as well: a navigateToMiniProgram from the service view is first
  // passed on as kServiceCustomEvent and then handled as navigation.
  RouteRecord(event, params);
}

void AppServicePage::OnServiceViewEvent(const VelTorBridgeModel& event) {
  if (event.event == QLatin1String("custom_event_serviceReady")) {
    RecordServiceStep(QStringLiteral("OnServiceMessage: ") + event.event, 3);
    CallServiceSubscribeHandler(QStringLiteral("onServiceReadyDone"), event.paramsString, 0);
    // Set before the signal, so a slot that calls NotifyWhenStarted during ServiceStarted delivers
    // at once instead of waiting for another start. The view has already been sent
    // onServiceReadyDone by then, ahead of the held notices.
    service_started_ = true;
    emit ServiceStarted();
  } else if (event.event == QLatin1String("custom_event_onLaunchCalled")) {
    // Nothing to do: the page layer follows the route events.
  } else if (event.event == QLatin1String("custom_event_webviewEvent")) {
    emit NotifyOther(kWebviewEvent, QVariant::fromValue(event));
  } else {
    emit NotifyOther(kServiceCustomEvent, QVariant::fromValue(event));
  }
}

// The first match wins and the order counts: an exitMiniProgram event ends the applet whatever its
// extraCommand says. An event that matches nothing is dropped without an answer.
void AppServicePage::RouteRecord(const VelTorBridgeModel& event, const json& params) {
  if (event.event == QLatin1String("navigateToMiniProgram")) {
    NavigateToMiniProgram(event, params);
  } else if (event.event == QLatin1String("exitMiniProgram")) {
    emit NotifyOther(kExitMiniProgram, QVariant::fromValue(nullptr));
  } else if (event.extraCommand == QLatin1String(kRouterMessage)) {
    emit RouteMessage(event);
  } else if (event.extraCommand == QLatin1String(kLocationMessage) ||
             event.event == QLatin1String("insertVideoPlayer")) {
    emit NotifyOther(kViewMessage, QVariant::fromValue(event));
  } else if (event.event == QLatin1String("getDataByJavascript")) {
    OnDataByJavascript(params);
  } else if (event.extraCommand == QLatin1String(kInvokeCustomApi)) {
    SendHostCall(platform::kIpcMessageInvokeApi, "kProcessEventInvokeCustomeApi ", event);
  } else if (event.extraCommand == QLatin1String(kCallWebviewApi)) {
    SendHostCall(platform::kIpcMessageInvokeWebApi, "kProcessEventCallWebviewApi ", event);
  }
}

// Takes params by value because the message to the host is built in it. An empty app id or the
// applet's own id is refused through the fail callback, and nothing is sent.
void AppServicePage::NavigateToMiniProgram(const VelTorBridgeModel& event, json params) {
  const QString app_id = JsonUtil::GetQString(params, "appId");
  const service::VelTorBootConfig& config = VelTorService::GetInstance().GetConfig();
  // Holds event by reference, which is fine only because it is called before this method returns.
  auto fail = [&event](const char* reason) {
    if (event.callbacks && event.callbacks->fail) event.callbacks->fail(util::ApiResponse(json{{"errMsg", reason}}));
  };
  if (app_id.isEmpty()) {
    fail("appId is empty");
  } else if (app_id == config.app_id_) {
    fail("can not navigate to myself");
  } else {
    if (!params.is_object()) params = json::object();
    // Overwrites an "appstore" the page may have sent, so the host hears the one from this
    // runtime's config.
    params["appstore"] = config.appstore_.toStdString();
    AppIpcManager::Instance().Send(platform::kIpcMessageNavigateToMiniProgram, params, 0);
  }
}

void AppServicePage::OnDataByJavascript(const json& params) {
  const QString type = JsonUtil::GetQString(params, "type");
  const json raw = JsonUtil::GetValue(params, "result");
  // The signals carry the result as JSON text, while the map task below needs the value itself to
  // write it into a script.
  const QString result = JsonUtil::Dump(raw);
  if (type == QLatin1String("location")) {
    emit OnShowMapFinish(result);
  } else if (type == QLatin1String("getVideoInfo")) {
    emit OnVideoInfoFinish(result);
  } else if (type == QLatin1String("insertNativeMapFinish")) {
    emit OnInsertNativeMapFinish();
  } else if (type == QLatin1String("publishMapTask")) {
    // The value is passed once as the argument of a function, since the script uses it twice:
    // whole, and for its webviewId.
    ExecuteJavascript(QStringLiteral("((params) => { ServiceJSBridge.subscribeHandler('custom_event_onMapTask', "
                                     "params, params.webviewId); })(") +
                      ScriptLiteral::Json(raw) + QStringLiteral(");"));
  }
}

void AppServicePage::SendHostCall(const char* type, const char* log_text, const VelTorBridgeModel& event) {
  const json data{{"event", event.event.toStdString()},
                  {"data", event.paramsString.toStdString()},
                  {"callback_id", event.customApiCallbackId}};
  // Only the logged copy is masked; the host gets the data unchanged.
  VT_LOG(Debug) << log_text << JsonUtil::Dump(util::Logging::MaskedSecrets(data));
  if (AppIpcManager::Instance().Send(type, data, 0)) return;
  // Not sent (the link is gone or backed up): the page hears it now instead of waiting for
  // an answer that cannot come.
  service::CustomApiService::GetInstance().Complete(
      event.customApiCallbackId, false, json{{"errMsg", event.event.toStdString() + ":fail host not reachable"}});
}

// Turns a waiting runtime into the one for the applet named in data. The checks come first and
// change no state here; then the lock is taken, the config switched, the profile moved and the
// host told, and only then does the launch go on. A runtime adopts one applet at most.
void AppServicePage::PendingStart(const json& data) {
  VelTorService& context = VelTorService::GetInstance();
  service::VelTorBootConfig& config = context.GetConfig();
  VT_LOG(Debug) << "pending start: " << JsonUtil::Dump(util::Logging::MaskedSecrets(data));
  VT_LOG(Info) << "kIpcLaunchApplet " << config.app_id_;
  if (!config.pending_) {
    VT_LOG(Info) << "running applet cannot pending start ";
    return;
  }
  if (adopted_) {
    // The runtime already runs the applet it adopted; a second one cannot take its place.
    VT_LOG(Warning) << "applet already adopted, launch_applet ignored";
    return;
  }
  const QString app_id = JsonUtil::GetQString(data, "appid");
  // Checked before the id is used for the lock or the config, so an empty or unusable one leaves
  // the runtime waiting.
  if (!util::SafePath::IsSafeComponent(app_id)) {
    VT_LOG(Warning) << "launch_applet without a usable appid, ignored";
    return;
  }
  if (!service::InstanceGuard::Instance().TryLock(app_id, config.domain_)) {
    // Another runtime already shows this applet.
    VT_LOG(Info) << "get lock fail exit";
    // _Exit skips static destructors and exit handlers, so the log is closed by hand first to keep
    // its last lines.
    spdlog::shutdown();
    std::_Exit(0);
  }
  // Read before PendingLaunch changes the config, because the host and the window listeners are
  // told the id under which the runtime waited.
  const QString previous = config.app_id_;
  if (!config.PendingLaunch(data)) return;
  // Set only once the config has accepted the launch. From here on a load of the service view
  // continues the launch instead of waiting.
  adopted_ = true;
  service::PackageStore::CheckCachedApplet(*context.cache_state_);
  MoveToAppletProfile();
  json init = api::MakeIpcInitData();
  init["pending_appid"] = previous.toStdString();
  AppIpcManager::Instance().Send(platform::kIpcMessageInit, init, 0);
  emit AppletAdopted();
  emit NotifyOther(kShowWindow, previous);
  // Tested after MoveToAppletProfile, which clears the flag when it makes a new service view. In
  // that case OnServiceViewLoaded goes on once the new view has loaded, so ServiceCreated is not
  // emitted for the deleted one.
  if (view_loaded_) {
    InjectLaunchOption();
    emit ServiceCreated();
  }
}

void AppServicePage::MoveToAppletProfile() {
  const VelTorService& context = VelTorService::GetInstance();
  // The applet's web data is its own: views from now on use its profile.
  const service::VelTorBootConfig& config = context.GetConfig();
  // Must come before the views below are made, since a view takes the profile that is current when
  // it is created.
  webview::EngineProfile::UseApplet(webview::EngineProfile::AppletFolder(config.domain_md5_, config.identify_));
  if (spare_view_ && !spare_view_->Ready()) {
    // The spare made while waiting serves another profile: one on the applet's starts now,
    // while the launch goes on to the boot that takes it.
    spare_view_->Release();
    spare_view_->Prepare();
  }
  if (!service_view_ || service_view_->OnCurrentProfile()) return;
  // The service view made while waiting is made again there, unless the boot of a stored
  // applet of one package replaces it with the applet's own anyway.
  const domain::Applet& applet = context.applet_;
  if (context.has_applet_ && applet.projectType == 0 && !applet.hasSubPackages) return;
  // Cleared because the flag spoke for the view about to be deleted; left set, PendingStart would
  // inject the options into a view that has not loaded.
  view_loaded_ = false;
  DeleteServiceWebview();
  // The old view is gone already, so false still makes a new one, and its model does not carry the
  // "old" mark.
  CreateServiceWebview(false);
}

// Text that happens to be valid JSON keeps its JSON type: 12 arrives as a number and {"a":1} as an
// object, while hello arrives as the string "hello".
void AppServicePage::OnCustomEvent(const json& data) {
  const QString params = JsonUtil::GetQString(data, "params");
  // JSON arrives as it is; any other text as a string value.
  const QString value = JsonUtil::IsValid(params.toStdString()) ? params : JsonUtil::Dump(json(params.toStdString()));
  CallServiceSubscribeHandler(QStringLiteral("onCustomEvent"), value, 0);
}

}  // namespace com::quandrel::veltor::manager
