#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/app_config.h"
#include "domain/page_model.h"
#include "domain/veltor_bridge_model.h"
#include "manager/notify_type.h"
#include "manager/page_window.h"
#include "manager/route_event.h"
#include "webview/veltor_web_view.h"

class QWidget;

namespace com::quandrel::veltor::api {
class VeltorOpenApi;
}

namespace com::quandrel::veltor::manager {

// Slots called by name spell the record's parameter "const VelTorBridgeModel&".
using domain::PageModel;
using domain::VelTorBridgeModel;

class AppWindow;

// The applet's pages: the page stack, the view map, the preloaded next view and the route
// queue through which every navigation passes, one route event at a time; the first page,
// the page packages, the page views' messages and their web-page views. Main thread only.
class AppPageManager : public QObject {
  Q_OBJECT

 public:
  using WebView = webview::VelTorWebView;
  using Continuation = std::function<void(bool failed)>;

  // A route event that runs longer than this fails with its errMsg, so later routes run.
  static constexpr int kRouteEventTimeoutMs = 30000;
  // An unloaded page's browsers close once its "pageonunload" script has run, or after this.
  static constexpr int kUnloadGraceMs = 1000;

  AppPageManager(QObject* parent, AppWindow* window, QWidget* page_container, api::VeltorOpenApi* open_api);
  ~AppPageManager() override;

  // Another side of the pages than the applet window's (tests; not owned; null: the window).
  void SetPageWindow(PageWindow* page_window);

  // The page requests served elsewhere: location and map requests, and media choice. The page
  // manager installs the program's handlers; tests may put others in their place.
  enum ViewMessageKind { kLocationMessage = 0, kMediaChoiceMessage = 1 };
  using ViewMessageHandler = std::function<void(const VelTorBridgeModel& request)>;
  void SetViewMessageHandler(ViewMessageKind kind, ViewMessageHandler handler);
  // What those handlers reach of the pages: the view on top (0: none), whether a live page has
  // the id, and a script run in that page (nothing when it is gone or unloaded).
  int64_t TopViewId() const;
  bool HasView(int64_t view_id) const;
  void RunScript(int64_t view_id, const QString& script);

  // The page on top of the stack (a web-page view's host); null while there is none.
  WebView* GetTopPage() const;
  // Host requests of the link.
  void InvokeWebApi(const nlohmann::json& data);
  void OnRelaunchNotify(const nlohmann::json& data);

  // Route pieces.
  static std::pair<QString, QString> SplitPageUrl(const QString& url);
  bool IsPageExist(const QString& path) const;
  static std::pair<bool, QString> CheckReLaunchTarget(const domain::AppConfig& config, const QString& path);
  bool NeedsBackButton() const;
  bool NeedsHomeButton() const;
  void CallOnAppRoute(const QString& open_type, int64_t id, const QString& path, const QString& query);

  // Packages.
  void LoadPackageFor(const PageModel& model, Continuation continuation);
  void LoadSubPackage(const QString& name, bool independent);
  static nlohmann::json FindPackageOfPage(const QString& path);
  static nlohmann::json FindPackageByName(const QString& name);
  static QStringList GetPreloadPackages(const domain::AppConfig& config, const QString& path);
  // The base address of the built-in pages and scripts.
  static QString ScriptsBaseUrl();
  static QString LanguageScript(const char* key);

  // Read by tests and the window.
  const std::vector<WebView*>& page_stack() const { return page_stack_; }
  const std::unordered_map<int64_t, WebView*>& view_map() const { return view_map_; }
  const std::shared_ptr<RouteEvent>& current_event() const { return current_event_; }
  bool busy() const;
  WebView* preload_view() const { return preload_view_; }
  // A (new) service view has loaded: the packages' service scripts are not in it yet.
  void OnServiceViewLoaded() { service_scripts_.clear(); }

 signals:
  void RouteApiSuccess();
  void RouteApiError();
  void NotifyOther(com::quandrel::veltor::manager::NotifyType type, const QVariant& data);
  void OnShowMapFinish(const QString& data);
  void OnVideoInfoFinish(const QString& video_info);
  void OnInsertNativeMapFinish();
  void PageShow(com::quandrel::veltor::webview::VelTorWebView* view);
  void PageHide(com::quandrel::veltor::webview::VelTorWebView* view);

 public slots:
  void PushRouteQueue(const VelTorBridgeModel& model);
  void PopRouteQueue(bool pop_next);
  void OnRouteEventDone();
  void OnNotify(com::quandrel::veltor::manager::NotifyFrom from, com::quandrel::veltor::manager::NotifyType type,
                const QVariant& data);
  void OnViewMessage(const VelTorBridgeModel& model);
  void OnH5Message(const VelTorBridgeModel& model);
  void ExecuteJavascript(const VelTorBridgeModel& model, const QString& code);
  void CreatePreloadView(QWidget* parent);
  com::quandrel::veltor::webview::VelTorWebView* CreateVelTorWebview(QWidget* parent, const PageModel& page_model,
                                                                     int width = 0, int height = 0);
  void FinishRouteEvent();
  void FailRouteEvent();

 private:
  class WindowSide;
  // Makes the next preloaded view once `view` has loaded its page (or, for a page that does not
  // load, after kPreloadAfterMs), so that its renderer does not start beside that page's.
  void CreatePreloadViewAfter(com::quandrel::veltor::webview::VelTorWebView* view, QWidget* parent);
  static constexpr int kPreloadAfterMs = 1000;
  void InstallViewMessageHandlers();
  friend class RouteGuard;

  // Queue and event ends (app_page_manager.cpp).
  void RunRouteEvent();
  void RunNativeRoad(const QString& command, const nlohmann::json& args);
  void RunScriptRoad(const QString& event, const nlohmann::json& args);
  // Ends the running event (once): success is taken up by OnRouteEventDone in a later turn.
  void SucceedRoute();
  void FailRoute();
  void OnRouteTimeout();
  // The failure of a first page that never said it was ready.
  static util::ErrorCode FirstPageTimeout();
  // A page whose event the watchdog failed says it is ready: shown when still on top.
  void ShowLatePage(int64_t view_id);
  // Forgets a late page that is no longer on top (and disposes what its event popped).
  void SettleLatePage();
  bool IsOnStack(WebView* view) const;
  // The page reports of an event's end: the previous top hidden, the new top loaded and shown.
  void ReportPages(const RouteEvent& event);
  webview::VelTorWebView::NaviType TopNaviType() const;
  PageWindow* Window() const;

  // Script roads and the stack (app_page_manager_routes.cpp, app_page_manager_stack.cpp).
  void RouteNavigateTo(const nlohmann::json& args);
  void RouteRedirectTo(const nlohmann::json& args);
  void RouteSwitchTab(const nlohmann::json& args);
  void RouteReLaunch(const nlohmann::json& args);
  void RouteNavigateBack(const nlohmann::json& args);
  void NavigateTo(const QString& path, bool redirect, const QString& query, const QString& open_type);
  void SwitchTab(const QString& path, const QString& query, const QString& open_type);
  void ShowTabPage(const QString& path, const QString& open_type, const QString& query);
  void ReLaunch(const QString& path, const QString& query, const QString& open_type);
  bool NavigateBack(uint32_t delta);
  bool GoBackOnePage();
  void PushView(WebView* view);
  bool PopView(int32_t pop_type, bool defer_unload);
  bool CanPopView(int64_t id, int32_t pop_type, int32_t kind, WebView* host) const;
  void UnloadPage(WebView* view);
  // Unloads the page and its web-page view and deletes both.
  void DisposePage(WebView* view);
  bool IsTabPage(const QString& path) const;
  bool IsFramesetMode() const;
  WebView* HostOf(WebView* view) const;

  // First page and relays (app_page_manager_launch.cpp).
  void OnAppLaunch();
  void OpenFirstPage(const QString& path, const QString& query, const QString& open_type);
  void OpenNotListedPage(const QString& path, const QString& query, const QString& open_type);
  void DeliverCustomEvent(const VelTorBridgeModel& model);
  void InvokeViewCallback(const VelTorBridgeModel& model);
  void PublishToService(const QString& event, const QString& params, const QString& view_id);
  void MarkFirstViewShown();

  // Page creation and the built-in error pages (app_page_manager_pages.cpp).
  Continuation Guarded(Continuation continuation);
  void OnNavigateToPackage(bool failed, bool redirect, const PageModel& model);
  void OnSwitchTabPackage(bool failed, const PageModel& model, int tab_index, const QString& tab_path);
  void CreateTabPage(const PageModel& model, int tab_index, const QString& tab_path);
  WebView* CreatePageView(const PageModel& model);
  void FillPageTexts(WebView* view, const QString& page_path);
  void OnTabItemTap(int64_t page_id, int tab_index, const QString& tab_path);
  static void RunBlockedDomainScripts(WebView* view, const QString& refused, const QString& outcome);
  static void RunMissingPageScripts(WebView* view);
  void WaitForPackage(const PageModel& model, const nlohmann::json& package, Continuation continuation);

  // Page view messages (app_page_manager_messages.cpp).
  void OnPageEvent(const VelTorBridgeModel& model);
  void OnDomContentLoaded(const VelTorBridgeModel& model);
  void OnViewReady(const VelTorBridgeModel& model);
  void OnGetImageBase64(const VelTorBridgeModel& model);
  void OnInsertVideoPlayer(const VelTorBridgeModel& model);
  void OnPageContainerState(const VelTorBridgeModel& model);
  void OnHandedOverMessage(const VelTorBridgeModel& model, const char* what);
  WebView* LivePage(int64_t id) const;

  // Web-page views (app_page_manager_webview.cpp).
  void OnWebviewPostMessage(const VelTorBridgeModel& model);
  void InsertHtmlWebView(const VelTorBridgeModel& model, const nlohmann::json& args);
  void UpdateHtmlWebView(const VelTorBridgeModel& model, const nlohmann::json& args);
  void Base64ToTempFilePath(const VelTorBridgeModel& model, const nlohmann::json& args);
  void CanGoBack(const VelTorBridgeModel& model, const nlohmann::json& args);
  void SetNavigationBarTitle(const VelTorBridgeModel& model, const nlohmann::json& args);
  // "ok", "VZ_DOMAIN_IN_BLACKLIST" or "VZ_DOMAIN_NOT_IN_WHITELIST".
  static QString CheckUrlPolicy(const QString& address);

  AppWindow* window_;
  QWidget* page_container_;
  std::unordered_map<int64_t, WebView*> view_map_;
  std::vector<WebView*> page_stack_;
  QStringList loaded_packages_;
  // The packages whose service scripts run in the current service view: once per run of
  // it, so that no visit registers a package's handlers again.
  QSet<QString> service_scripts_;
  api::VeltorOpenApi* open_api_;
  WebView* preload_view_ = nullptr;
  std::deque<VelTorBridgeModel> route_queue_;
  std::shared_ptr<RouteEvent> current_event_;
  // The last event the watchdog failed while its page was not ready yet (null: none).
  std::shared_ptr<RouteEvent> late_event_;
  mutable std::mutex queue_mutex_;
  bool busy_ = true;
  bool first_page_shown_ = false;
  nlohmann::json pending_foreground_;
  PageWindow* page_window_ = nullptr;
  std::unique_ptr<WindowSide> window_side_;
  QTimer route_timer_;
  std::array<ViewMessageHandler, 2> view_message_handlers_;
};

}  // namespace com::quandrel::veltor::manager
