// The first page, "onAppRoute", the relays of service events and scripts into page views,
// and the host's relaunch and web-view API requests.
#include <QUrlQuery>

#include "api/launch_timeline.h"
#include "app/context_access.h"
#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "manager/app_page_manager.h"
#include "storage/package_store.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using nlohmann::json;
using service::VelTorService;
using util::ScriptLiteral;
using webview::VelTorWebView;

namespace {

// The query text's items as string values by key; a repeated key keeps its last value.
json QueryObject(const QString& query) {
  // For example "id=7&tag=a&id=9" gives {"id":"9","tag":"a"}: numbers stay text, and an empty
  // query gives an empty object.
  json object = json::object();
  for (const auto& [key, value] : QUrlQuery(query).queryItems(QUrl::PrettyDecoded)) {
    object[key.toStdString()] = value.toStdString();
  }
  return object;
}

}  // namespace

// Only the type picks the road; the sender is ignored and types without a case are dropped. For
// the three cases that carry a request, the variant has to hold a VelTorBridgeModel, since value()
// otherwise yields a default-made model without any error.
void AppPageManager::OnNotify(NotifyFrom /*from*/, NotifyType type, const QVariant& data) {
  switch (type) {
    case kLaunch:
      OnAppLaunch();
      break;
    case kWebviewEvent: {
      const VelTorBridgeModel model = data.value<VelTorBridgeModel>();
      // The event name and page id are quoted as text while the params go in as JSON, so the
      // page's handler receives a value and not a string to parse. ExecuteJavascript then picks
      // the view that runs it.
      ExecuteJavascript(model, QStringLiteral("VelChatJSBridge.subscribeHandler(") + ScriptLiteral::Text(model.event) +
                                   QLatin1Char(',') + ScriptLiteral::JsonText(model.paramsString) + QLatin1Char(',') +
                                   ScriptLiteral::Text(QString::number(model.pageModel.id)) + QStringLiteral(");"));
      break;
    }
    case kServiceCustomEvent:
      DeliverCustomEvent(data.value<VelTorBridgeModel>());
      break;
    case kViewMessage:
      OnViewMessage(data.value<VelTorBridgeModel>());
      break;
    default:
      break;
  }
}

void AppPageManager::OnAppLaunch() {
  // The launch does not come out of the route queue, so its event is made by hand. It must exist
  // before OpenFirstPage, because a page that is not listed ends the route before that call
  // returns, and a listed one is matched against this event when its "__DOMReady" arrives.
  current_event_ = std::make_shared<RouteEvent>(VelTorBridgeModel());
  current_event_->launch = true;
  route_timer_.start();
  VelTorService& context = VelTorService::GetInstance();
  QString path = service::PackageStore::GetStartPagePath(context.GetConfig());
  // A configuration without a start page falls back to what ResolvePagePath gives for an empty
  // path.
  if (path.isEmpty()) path = domain::AppConfig::ResolvePagePath(context.app_config_, QString());
  Window()->SetupTitleBar();
  OpenFirstPage(path, context.GetConfig().GetStartParams(), QStringLiteral("appLaunch"));
}

void AppPageManager::OpenFirstPage(const QString& path, const QString& query, const QString& open_type) {
  Window()->RaiseWindow();
  // The page list decides first, then the tab check: a listed tab page takes the tab road, another
  // listed page is pushed without redirect, and a path not in the list gets the built-in page
  // instead of failing the launch.
  if (util::AppletConfig().pages.contains(path)) {
    if (IsTabPage(path)) {
      SwitchTab(path, query, open_type);
    } else {
      NavigateTo(path, false, query, open_type);
    }
    return;
  }
  OpenNotListedPage(path, query, open_type);
}

// Shows the built-in page for a path the applet does not list. Unlike a listed page, whose event
// ends on "__DOMReady", this one ends its event right after the view is pushed and reports
// "onAppRoute" itself.
void AppPageManager::OpenNotListedPage(const QString& path, const QString& query, const QString& open_type) {
  // No page entry leads to a package here, so the main one is loaded by name. This comes first so
  // that its service scripts are sent to the service before "onAppRoute" is published below.
  LoadSubPackage(QStringLiteral("__APP__"), false);
  // Everything from the first ".html" on is cut: for "pages/a.html" the index is 7 and the model
  // gets "pages/a". A path without it is kept whole.
  const int html = path.indexOf(QLatin1String(".html"));
  const PageModel model(domain::NextViewId(), html >= 0 ? path.left(html) : path, QString(), open_type, query,
                        domain::kPageNotFound);
  VelTorWebView* view = CreatePageView(model);
  // The QPointer turns null when the view is deleted, so the slot passes on null and not a
  // dangling pointer.
  QPointer<VelTorWebView> alive(view);
  connect(view, &VelTorWebView::DOMContentLoaded, this, [alive] { RunMissingPageScripts(alive.data()); });
  PushView(view);
  SucceedRoute();
  // CallOnAppRoute looks the shortened path up in the page list again, so "notFound" depends on
  // that lookup and not on having come this way.
  CallOnAppRoute(open_type, view->page_model_->id, model.path, query);
  MarkFirstViewShown();
}

// Reached both from the page that is not listed and from each "custom_event_viewReady", but
// kFirstViewReady goes out once per manager. The flag is set before the signal, so a slot that
// leads back here sends no second one.
void AppPageManager::MarkFirstViewShown() {
  if (first_page_shown_) return;
  first_page_shown_ = true;
  emit NotifyOther(kFirstViewReady, QVariant());
}

// Tells the service which page a route led to. Optional keys are left out when they do not apply,
// so a plain route to "pages/a" with the query "id=7" sends only openType, path and {"id":"7"}.
void AppPageManager::CallOnAppRoute(const QString& open_type, int64_t id, const QString& path, const QString& query) {
  json payload{{"openType", open_type.toStdString()}, {"path", path.toStdString()}};
  if (!util::AppletConfig().pages.contains(path)) payload["notFound"] = true;
  if (!query.isEmpty()) payload["query"] = QueryObject(query);
  // The flags below are worked out from the stack as it stands, so the stack must already show the
  // route's result when this is called. Web-page views do not count as pages.
  if (IsFramesetMode() && !page_stack_.empty()) {
    int pages = 0;
    for (VelTorWebView* view : page_stack_) {
      if (view->page_model_->kind != domain::kPageWebView) ++pages;
    }
    const QString& bottom = page_stack_.front()->page_model_->path;
    const bool bottom_tab = IsTabPage(bottom);
    // With a tab page at the bottom, going back from [tab, detail] leaves a count of 1 and sets
    // noOnShow, while opening detail over [tab] gives 2 and sets noOnHide. Switching to the tab
    // already at the bottom sets noOnShow only when the count is still 2 or more.
    if (pages == 1 && open_type == QLatin1String("navigateBack") && bottom_tab) payload["noOnShow"] = true;
    if (pages == 2 && open_type == QLatin1String("navigateTo") && bottom_tab) payload["noOnHide"] = true;
    if (pages >= 2 && open_type == QLatin1String("switchTab") && bottom_tab && bottom == path) {
      payload["noOnShow"] = true;
    }
  }
  const QString text = JsonUtil::Dump(payload);
  VT_LOG(Debug) << "CallOnAppRoute: " << text;
  PublishToService(QStringLiteral("onAppRoute"), text, QString::number(id));
}

// The list's order is event, params text, view id. The id travels as text, and an event that
// belongs to no page, such as "onAppEnterForeground", uses "0".
void AppPageManager::PublishToService(const QString& event, const QString& params, const QString& view_id) {
  emit NotifyOther(kServiceSubscribe, QVariantList{event, params, view_id});
}

// Runs a script in one view at most. A "custom_event_webviewEvent" looks for the first listed page
// with a usable web-page view; if there is none, it falls through to the page named by the model's
// own id, as other events do.
void AppPageManager::ExecuteJavascript(const VelTorBridgeModel& model, const QString& code) {
  if (model.event == QLatin1String("custom_event_webviewEvent")) {
    for (const QString& text : model.webviewIds) {
      auto found = view_map_.find(text.toLongLong());
      if (found == view_map_.end()) continue;
      VelTorWebView* page = found->second;
      // An unloaded page ends the whole call, so neither later ids nor the fallback below are
      // tried.
      if (page->unloaded_) return;
      if (page->h5_webview_ && page->h5_webview_->client()) {
        page->h5_webview_->client()->ExecuteJS(code);
        return;
      }
    }
  }
  auto found = view_map_.find(model.pageModel.id);
  if (found == view_map_.end()) return;
  VelTorWebView* page = found->second;
  // The view's own id is checked besides the map key, so a script meant for one page does not run
  // in a view whose model carries another id.
  if (page->unloaded_ || page->page_model_->id != model.pageModel.id || !page->client()) return;
  page->client()->ExecuteJS(code);
}

// Unlike ExecuteJavascript this reaches each listed live page, and both its web-page view and the
// page itself. Ids of pages that have gone are skipped without stopping the rest.
void AppPageManager::DeliverCustomEvent(const VelTorBridgeModel& model) {
  for (const QString& text : model.webviewIds) {
    VelTorWebView* page = LivePage(text.toLongLong());
    if (!page) continue;
    if (page->h5_webview_ && page->h5_webview_->client()) {
      page->h5_webview_->client()->PageSubscribeHandler(model.event, model.paramsString);
    }
    if (page->client()) page->client()->PageSubscribeHandler(model.event, model.paramsString);
  }
}

void AppPageManager::OnH5Message(const VelTorBridgeModel& model) {
  if (model.extraCommand == QLatin1String("__execute_js_bridge")) {
    // The answer goes to the web page that asked (it lives in the page with the asking id)
    // and to no other page's.
    VelTorWebView* page = LivePage(model.pageModel.id);
    VelTorWebView* web = page ? page->h5_webview_ : nullptr;
    if (web && !web->unloaded_ && web->client()) web->client()->ExecuteBridgeJS(model.paramsString);
    return;
  }
  // Only events from a page still in the view map are relayed, under that page's id.
  if (model.event == QLatin1String("onWebviewEvent") && view_map_.count(model.pageModel.id)) {
    PublishToService(QStringLiteral("onWebviewEvent"), model.paramsString, QString::number(model.pageModel.id));
  }
}

// Hands the result of a call back to the page that made it, matched by callbackId. The params are
// parsed first, so the callback gets JSON and not text; if the page went in the meantime, the
// answer is dropped.
void AppPageManager::InvokeViewCallback(const VelTorBridgeModel& model) {
  VelTorWebView* page = LivePage(model.pageModel.id);
  if (!page || !page->client()) return;
  page->client()->InvokeJsCallback(model.callbackId, JsonUtil::Parse(model.paramsString.toStdString()));
}

// Being in the map is not enough, as a view can still be there with unloaded_ set. Callers get
// null in both cases and must check it before use.
VelTorWebView* AppPageManager::LivePage(int64_t id) const {
  auto found = view_map_.find(id);
  if (found == view_map_.end() || found->second->unloaded_) return nullptr;
  return found->second;
}

void AppPageManager::OnRelaunchNotify(const json& data) {
  QString page_path = JsonUtil::GetQString(data, "page_path");
  if (page_path.startsWith(QLatin1Char('/'))) page_path.remove(0, 1);
  const QString start_params = JsonUtil::GetQString(data, "start_params");
  const QString referrer = JsonUtil::GetQString(data, "referrerInfo");
  Window()->RaiseWindow();
  // Cleared before the early return, so a notification that carries nothing also drops what an
  // earlier one left waiting.
  pending_foreground_ = nullptr;
  if (page_path.isEmpty() && start_params.isEmpty() && referrer.isEmpty()) return;
  // Held until the next live page reports its loaded document; OnDomContentLoaded then publishes
  // it ahead of that page's "onAppRoute". It keeps the path as the host sent it, less one leading
  // slash, while the route below uses the resolved one.
  pending_foreground_ = json{{"path", page_path.toStdString()}, {"referrerInfo", referrer.toStdString()}};
  if (!start_params.isEmpty()) pending_foreground_["query"] = QueryObject(start_params);
  const QString url = domain::AppConfig::ResolvePagePath(util::AppletConfig(), page_path);
  VelTorBridgeModel request;
  request.command = QStringLiteral("reLaunch");
  request.extraCommand = QStringLiteral("__router_message__");
  request.paramsString = JsonUtil::Dump(json{{"url", url.toStdString()},
                                             {"query", start_params.toStdString()},
                                             {"opentype", "reLaunch"},
                                             {"callback_id", 0}});
  // The relaunch is queued like other routes, so it does not cut into one that is still running.
  PushRouteQueue(request);
}

void AppPageManager::InvokeWebApi(const json& data) {
  VT_LOG(Debug) << "invoke web api: " << JsonUtil::Dump(data);
  const QString name = JsonUtil::GetQString(data, "api_name");
  const domain::Applet& applet = VelTorService::GetInstance().applet_;
  // The name is checked only when the applet came with API information; without it, every name
  // passes.
  if (applet.hasApiInfo && !applet.HasApi(name)) return;
  const QString params = JsonUtil::GetQString(data, "params");
  const int64_t callback_id = JsonUtil::GetInt64(data, "callbackid", 0);
  // The script calls the web page's own handler and sends its return value back through
  // callNativeAPI as "webapicallback". The callbackid goes along so that the host can match the
  // answer to its request.
  const QString script = QStringLiteral("(() => {const res = VelChatJSBridge.webSubscribeCallBackHandler(") +
                         ScriptLiteral::Text(name) + QLatin1Char(',') + ScriptLiteral::JsonText(params) +
                         QStringLiteral("); const param = {'callbackid': ") + QString::number(callback_id) +
                         QStringLiteral(", 'data': res};window.vk.miniProgram.callNativeAPI(\"webapicallback\", "
                                        "param);})();");
  // No page is named in the request, so the script runs in each web-page view with a client, and
  // several may answer with the same callbackid.
  for (const auto& entry : view_map_) {
    VelTorWebView* web = entry.second->h5_webview_;
    if (web && web->client()) web->client()->ExecuteBridgeJS(script);
  }
}

}  // namespace com::quandrel::veltor::manager
