// Messages about page views: page events relayed to the service, route ends on "__DOMReady",
// "onAppRoute" on a loaded document, page HTML of sub-package applets, image requests, and
// the requests handed on to the web-page views, the video player and the page container.
#include <QByteArray>

#include "api/launch_timeline.h"
#include "app/path_util.h"
#include "app/safe_path.h"
#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "manager/app_page_manager.h"
#include "storage/app_pkg_manager.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using nlohmann::json;
using service::VelTorService;
using util::ScriptLiteral;
using webview::VelTorWebView;

// Apart from the service bridge, which returns at once, the checks are not exclusive: one message
// may be relayed to the service, handled by its event, passed to a web-page view and answered as a
// return, in that order.
void AppPageManager::OnViewMessage(const VelTorBridgeModel& model) {
  if (model.extraCommand == QLatin1String("__execute_service_bridge")) {
    ExecuteJavascript(model, model.paramsString);
    return;
  }
  const QString page_id = QString::number(model.pageModel.id);
  // The relay comes before the page's own handling. A published "custom_event_DOMContentLoaded"
  // therefore reaches the service before the "onAppRoute" and "DOMContentLoaded" that
  // OnDomContentLoaded sends for it.
  if (model.type == QLatin1String("publish")) PublishToService(model.event, model.paramsString, page_id);
  if (model.event == QLatin1String("custom_event_PAGE_EVENT")) {
    OnPageEvent(model);
  } else if (model.event == QLatin1String("custom_event_DOMContentLoaded")) {
    OnDomContentLoaded(model);
  } else if (model.event == QLatin1String("custom_event_viewReady")) {
    OnViewReady(model);
  } else if (model.event == QLatin1String("custom_event_getImageBase64")) {
    OnGetImageBase64(model);
  }
  if (model.extraCommand == QLatin1String("__postmessage_to_webview__")) OnWebviewPostMessage(model);
  if (model.type == QLatin1String("return")) InvokeViewCallback(model);
  // What follows serves only "postMessage" requests, and there the first match wins, so a location
  // request is recognised before its event is looked at.
  if (model.command != QLatin1String("postMessage")) return;
  if (model.extraCommand == QLatin1String("__location_message__")) {
    OnHandedOverMessage(model, "location");
  } else if (model.event == QLatin1String("insertVideoPlayer")) {
    OnInsertVideoPlayer(model);
  } else if (model.C == QLatin1String("pageContainerState")) {
    OnPageContainerState(model);
  } else if (model.C == QLatin1String("chooseMedia") || model.C == QLatin1String("chooseVideo")) {
    OnHandedOverMessage(model, "media");
  }
}

void AppPageManager::OnPageEvent(const VelTorBridgeModel& model) {
  const json params = JsonUtil::Parse(model.paramsString.toStdString());
  // The name sits at data.eventName. Its type is tested before get<std::string>(), which throws on
  // a value that is not a string; other page events need nothing more here.
  const json name = JsonUtil::GetValue(JsonUtil::GetValue(params, "data"), "eventName");
  if (!name.is_string() || name.get<std::string>() != "__DOMReady") return;
  api::LaunchTimeline& timeline = api::LaunchTimeline::Instance();
  timeline.Record("__DOMReady", 3);
  timeline.HandOver([](const std::string&) {});
  // Only the page the running event made ends it; a reload or another page ends nothing.
  std::shared_ptr<RouteEvent> event = current_event_;
  // An awaitedViewId of 0 means that the event waits for no page. If it waits for view 12 and view
  // 9 reports, the event stays open and 9 is only tried as a late page, one whose own event had
  // already timed out.
  if (!event || event->ended || event->awaitedViewId == 0 || event->awaitedViewId != model.pageModel.id) {
    ShowLatePage(model.pageModel.id);
    return;
  }
  SucceedRoute();
}

// Reports a loaded document to the service in a fixed order: the waiting foreground data if there
// is any, then "onAppRoute", then "DOMContentLoaded".
void AppPageManager::OnDomContentLoaded(const VelTorBridgeModel& model) {
  api::LaunchTimeline::Instance().Record(("OnViewMessage: " + model.event).toStdString(), 3);
  // A page that went before its document loaded has no route to report.
  if (!LivePage(model.pageModel.id)) return;
  json params = JsonUtil::Parse(model.paramsString.toStdString());
  // Params that are not an object are replaced, because setting a string key on a JSON array or
  // text would throw.
  if (!params.is_object()) params = json::object();
  params["webviewIds"] = json::array({model.pageModel.id});
  if (!pending_foreground_.is_null() && !pending_foreground_.empty()) {
    PublishToService(QStringLiteral("onAppEnterForeground"), JsonUtil::Dump(pending_foreground_), QStringLiteral("0"));
    // Cleared once sent, so only the first document loaded after a relaunch carries it.
    pending_foreground_ = nullptr;
  }
  const PageModel& page = model.pageModel;
  CallOnAppRoute(page.openType, page.id, page.path, page.query);
  PublishToService(QStringLiteral("DOMContentLoaded"), JsonUtil::Dump(params), QString::number(page.id));
}

// Each ready view is announced with kPageViewReady, while MarkFirstViewShown lets only the first
// one count as the first view. The rest supplies the page's HTML, and only for applets that come
// with a package list.
void AppPageManager::OnViewReady(const VelTorBridgeModel& model) {
  api::LaunchTimeline::Instance().Record(("OnViewMessage: " + model.event).toStdString(), 3);
  emit NotifyOther(kPageViewReady, QVariant());
  MarkFirstViewShown();
  if (!VelTorService::GetInstance().applet_.packages.is_array()) return;
  const QString page_file = model.pageModel.path + QStringLiteral(".html");
  AppPkgManager& packages = AppPkgManager::GetInstance();
  std::string html;
  // For the page "sub/list" this first asks for "sub/list.html" under the applet's code folder,
  // then for the bare "sub/list.html".
  if (!packages.LoadContent((util::PathUtil::CurrentAppletCodeDir() + QLatin1Char('/') + page_file).toStdString(),
                            &html)) {
    // A sub-package's page is in its own package, which the path inside it finds.
    html.clear();
    // The result is not checked, so the injection below runs even when neither lookup finds the
    // page.
    packages.LoadContent(page_file.toStdString(), &html);
  }
  VelTorWebView* page = LivePage(model.pageModel.id);
  if (!page || !page->client()) return;
  // The page's HTML goes in as one string literal, whatever characters it holds.
  page->client()->ExecuteJS(QStringLiteral("window.injectHtml(document.head,{content: ") +
                            ScriptLiteral::Text(html) + QStringLiteral("});"));
}

// Answers an image request with a data URL. The reply goes out under the same event name as the
// request and to the asking page only.
void AppPageManager::OnGetImageBase64(const VelTorBridgeModel& model) {
  const json params = JsonUtil::Parse(model.paramsString.toStdString());
  const QString src = JsonUtil::GetQString(params, "src");
  // Only files inside the applet's code folder are read.
  const QString file = util::SafePath::Confine(util::PathUtil::CurrentAppletCodeDir(), src);
  std::string bytes;
  // With an empty src or an empty confined path nothing is read. The page still gets its answer,
  // with no data after "base64,".
  if (!src.isEmpty() && !file.isEmpty()) AppPkgManager::GetInstance().LoadContent(file.toStdString(), &bytes);
  // The image type is the text after the last dot, so "img/a.png" gives "data:image/png;base64,"
  // and the encoded bytes.
  const QString type = src.split(QLatin1Char('.')).last();
  const QString url = QStringLiteral("data:image/") + type + QStringLiteral(";base64,") +
                      QString::fromLatin1(QByteArray::fromStdString(bytes).toBase64());
  VelTorWebView* page = LivePage(model.pageModel.id);
  if (!page || !page->client()) return;
  page->client()->PageSubscribeHandler(QStringLiteral("custom_event_getImageBase64"),
                                       JsonUtil::Dump(json{{"data", url.toStdString()}}));
}

// Builds a video element inside the page's matching vc-video slot. It works on the page on top of
// the stack, not on the one named in the message, and does nothing while there is no top page or
// client.
void AppPageManager::OnInsertVideoPlayer(const VelTorBridgeModel& model) {
  if (page_stack_.empty() || !page_stack_.back()->client()) return;
  const json params = JsonUtil::Parse(model.paramsString.toStdString());
  const QString id = JsonUtil::GetQString(params, "videoPlayerId");
  QString src = JsonUtil::GetQString(params, "src");
  // Sources starting with "http" are used as they are; others are taken as applet paths and
  // converted first.
  if (!src.startsWith(QLatin1String("http"))) src = util::PathUtil::ConvertPath(src);
  const bool autoplay = JsonUtil::GetBool(params, "autoplay", false);
  // The id is guarded twice: as a script literal for the JavaScript text, and by CSS.escape inside
  // the page, so that quotes in it do not end the attribute selector early. Autoplay arrives as 1
  // or 0 and becomes the condition of the final if.
  const QString script =
      QStringLiteral("(() => {const vcVideoElement = document.querySelector('vc-video[aria-video-id=\"' + CSS.escape(") +
      ScriptLiteral::Text(id) +
      QStringLiteral(") + '\"]');const video = document.createElement('video');video.setAttribute('src', ") +
      ScriptLiteral::Text(src) +
      QStringLiteral(");video.setAttribute('controls', '');video.setAttribute('disablePictureInPicture', '');"
                     "video.style.width = '100%';video.style.height = '100%';video.setAttribute('preload', 'auto');"
                     "vcVideoElement.querySelector('.vc-video-slot').appendChild(video);if (") +
      QString::number(autoplay ? 1 : 0) + QStringLiteral(") {video.play()}})();");
  page_stack_.back()->client()->ExecuteJS(script);
}

void AppPageManager::OnPageContainerState(const VelTorBridgeModel& model) {
  const json params = JsonUtil::Parse(model.paramsString.toStdString());
  auto found = view_map_.find(model.pageModel.id);
  // A message without "show" counts as hidden, and one for an unknown page is ignored.
  if (found != view_map_.end()) found->second->page_container_ = JsonUtil::GetBool(params, "show", false);
}

// The kind is the index into a two-element array, so only the declared values 0 and 1 are valid. A
// new handler replaces the old one, and an empty one makes OnHandedOverMessage log the request
// instead.
void AppPageManager::SetViewMessageHandler(ViewMessageKind kind, ViewMessageHandler handler) {
  view_message_handlers_[kind] = std::move(handler);
}

// As 0 stands for "no page", it must not be a real view's id.
int64_t AppPageManager::TopViewId() const {
  return page_stack_.empty() ? 0 : page_stack_.back()->page_model_->id;
}

bool AppPageManager::HasView(int64_t view_id) const { return LivePage(view_id) != nullptr; }

// Safe to call late, for instance from a handler that answers after its page has closed: the
// script is then dropped.
void AppPageManager::RunScript(int64_t view_id, const QString& script) {
  VelTorWebView* page = LivePage(view_id);
  if (page && page->client()) page->client()->ExecuteJS(script);
}

void AppPageManager::OnHandedOverMessage(const VelTorBridgeModel& model, const char* what) {
  // Any text other than "location" selects the media handler, so a third sort of request needs its
  // own kind and its own slot in the array.
  const ViewMessageKind kind = qstrcmp(what, "location") == 0 ? kLocationMessage : kMediaChoiceMessage;
  // The handler is held by reference while it runs, so it must not replace the handler of its own
  // kind from within the call.
  const ViewMessageHandler& handler = view_message_handlers_[kind];
  if (handler) {
    handler(model);
    return;
  }
  VT_LOG(Warning) << "no handler for the " << what << " request " << model.C << model.event;
}

}  // namespace com::quandrel::veltor::manager
