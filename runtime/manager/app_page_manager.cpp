#include "manager/app_page_manager.h"

#include <QWidget>
#include <algorithm>

#include "api/report_service.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "manager/app_page_host.h"
#include "manager/app_window.h"
#include "manager/map_location_handler.h"
#include "manager/media_choice_handler.h"
#include "webview/web_page_policy.h"
#include "widgets/vel_title_bar_widget.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using nlohmann::json;
using service::VelTorService;
using webview::VelTorWebView;

// The applet window's side of the pages. Without a window (a page manager on its own), the
// top page simply covers the page container.
class AppPageManager::WindowSide : public PageWindow {
 public:
  WindowSide(AppWindow* window, QWidget* container) : window_(window), container_(container) {}

  // True when the page slides in or out: the window's WebviewAnimationFinish then ends the
  // event, so that a page going away stays until its slide is over.
  bool ShowPage(VelTorWebView* view, VelTorWebView::NaviType navi, int animation) override {
    if (!view) return false;
    if (window_) return window_->ShowPage(view, navi, animation);
    if (container_ && view->parentWidget() == container_) view->setGeometry(container_->rect());
    view->show();
    view->raise();
    return false;
  }
  void OnRouteEventDone() override {
    if (window_) window_->OnRouteEventDone();
  }
  void RaiseWindow() override {
    if (window_) window_->RaiseWindow(nlohmann::json::object());
  }
  void RemoveCoverWidget() override {
    if (window_) window_->OnHideCoverWidget();
  }
  void SetupTitleBar() override {
    if (window_) window_->SetupTitleBar();
  }
  int GetPageWidth(const domain::PageModel& model) override {
    const int width = window_ ? window_->GetPageWidth(&model) : 0;
    return width > 0 ? width : (container_ ? container_->width() : 0);
  }
  int GetPageHeight(const domain::PageModel& model) override {
    const int height = window_ ? window_->GetPageHeight(&model) : 0;
    return height > 0 ? height : (container_ ? container_->height() : 0);
  }
  void SetTitle(const QString& title) override {
    if (window_ && window_->title_bar_inited() && window_->title_bar()) window_->title_bar()->SetTitle(title);
  }
  void ShowFailurePage(const util::ErrorCode& error) override {
    if (window_) window_->ShowFailurePage(error);
  }

 private:
  QPointer<AppWindow> window_;
  QPointer<QWidget> container_;
};

AppPageManager::AppPageManager(QObject* parent, AppWindow* window, QWidget* page_container,
                               api::VeltorOpenApi* open_api)
    : QObject(parent),
      window_(window),
      page_container_(page_container),
      open_api_(open_api),
      window_side_(std::make_unique<WindowSide>(window, page_container)) {
  view_map_.max_load_factor(1.0F);
  route_timer_.setSingleShot(true);
  route_timer_.setInterval(kRouteEventTimeoutMs);
  connect(&route_timer_, &QTimer::timeout, this, &AppPageManager::OnRouteTimeout);
  // The end of an event always runs in a later turn than the emission, so an operation may
  // emit and then go on.
  connect(this, &AppPageManager::RouteApiSuccess, this, &AppPageManager::OnRouteEventDone, Qt::QueuedConnection);
  connect(this, &AppPageManager::RouteApiError, this, &AppPageManager::FailRouteEvent, Qt::DirectConnection);
  connect(this, &AppPageManager::RouteApiSuccess, this, [this] { Window()->OnRouteEventDone(); });
  if (window) connect(window, &AppWindow::WebviewAnimationFinish, this, &AppPageManager::FinishRouteEvent);
  InstallViewMessageHandlers();
  // Web pages inside the pages keep the bridge only while the applet's lists allow them.
  webview::WebPagePolicy::Set([](const QUrl& address) {
    return CheckUrlPolicy(address.toString(QUrl::FullyEncoded)) == QLatin1String("ok");
  });
}

void AppPageManager::InstallViewMessageHandlers() {
  auto* host = new AppPageHost(this);
  auto* location = new MapLocationHandler(host, this);
  auto* media = new MediaChoiceHandler(host, this);
  SetViewMessageHandler(kLocationMessage,
                        [location](const VelTorBridgeModel& request) { location->OnLocationMessage(request); });
  SetViewMessageHandler(kMediaChoiceMessage, [media](const VelTorBridgeModel& request) { media->ChooseMedia(request); });
}

// The page views are children of the page container and go with the window.
AppPageManager::~AppPageManager() { webview::WebPagePolicy::Set(nullptr); }

void AppPageManager::SetPageWindow(PageWindow* page_window) { page_window_ = page_window; }

PageWindow* AppPageManager::Window() const {
  return page_window_ ? page_window_ : static_cast<PageWindow*>(window_side_.get());
}

bool AppPageManager::busy() const {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return busy_;
}

void AppPageManager::PushRouteQueue(const VelTorBridgeModel& model) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    route_queue_.push_back(model);
  }
  PopRouteQueue(false);
}

void AppPageManager::PopRouteQueue(bool pop_next) {
  VelTorBridgeModel request;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (pop_next) {
      busy_ = false;
    } else if (busy_) {
      return;
    }
    if (route_queue_.empty()) return;
    busy_ = true;
    request = std::move(route_queue_.front());
    route_queue_.pop_front();
  }
  current_event_ = std::make_shared<RouteEvent>(std::move(request));
  route_timer_.start();
  RunRouteEvent();
}

void AppPageManager::RunRouteEvent() {
  std::shared_ptr<RouteEvent> event = current_event_;
  if (!page_stack_.empty()) event->previousTop = GetTopPage();
  const QString& command = event->request.command;
  const json args = JsonUtil::Parse(event->request.paramsString.toStdString());
  if (command == QLatin1String("switchTab") || command == QLatin1String("route_go_back") ||
      command == QLatin1String("reLaunch")) {
    RunNativeRoad(command, args.is_object() ? args : json::object());
    return;
  }
  RunScriptRoad(event->request.event, args.is_object() ? args : json::object());
}

void AppPageManager::RunScriptRoad(const QString& event, const json& args) {
  if (event == QLatin1String("navigateTo")) {
    RouteNavigateTo(args);
  } else if (event == QLatin1String("redirectTo")) {
    RouteRedirectTo(args);
  } else if (event == QLatin1String("switchTab")) {
    RouteSwitchTab(args);
  } else if (event == QLatin1String("reLaunch")) {
    RouteReLaunch(args);
  } else if (event == QLatin1String("navigateBack")) {
    RouteNavigateBack(args);
  } else {
    // Not a route: ends unanswered and the next request runs.
    VT_LOG(Warning) << "unknown route event: " << event;
    current_event_->ended = true;
    current_event_->finished = true;
    route_timer_.stop();
    PopRouteQueue(true);
  }
}

void AppPageManager::SucceedRoute() {
  if (!current_event_ || current_event_->ended) return;
  current_event_->ended = true;
  emit RouteApiSuccess();
}

void AppPageManager::FailRoute() {
  if (!current_event_ || current_event_->ended) return;
  current_event_->ended = true;
  emit RouteApiError();
}

void AppPageManager::OnRouteTimeout() {
  std::shared_ptr<RouteEvent> event = current_event_;
  if (!event || event->finished) return;
  if (event->ended) {
    // Succeeded, but the window's transition never reported its end.
    FinishRouteEvent();
    return;
  }
  VT_LOG(Error) << "route event timed out: " << event->request.event << event->request.command;
  if (event->launch) {
    // The first page never said it was ready: the failure page, not an empty window. The
    // page goes, so that no late word of it uncovers the window again.
    if (VelTorWebView* first = LivePage(event->awaitedViewId)) {
      page_stack_.erase(std::remove(page_stack_.begin(), page_stack_.end(), first), page_stack_.end());
      view_map_.erase(first->page_model_->id);
      DisposePage(first);
    }
    FailRoute();
    Window()->ShowFailurePage(FirstPageTimeout());
    return;
  }
  // The page stays on the stack: shown when it does say it is ready (ShowLatePage).
  SettleLatePage();
  if (event->awaitedViewId != 0) late_event_ = event;
  FailRoute();
}

util::ErrorCode AppPageManager::FirstPageTimeout() {
  return util::ErrorCode{QStringLiteral("VT_APP_PAGE_TIMEOUT"), QStringLiteral("小程序打开失败"),
                         QStringLiteral("页面加载超时，请重试"), QStringLiteral("9000")};
}

void AppPageManager::ShowLatePage(int64_t view_id) {
  if (!late_event_ || late_event_->awaitedViewId != view_id) return;
  VelTorWebView* view = LivePage(view_id);
  if (!view || GetTopPage() != view) {
    SettleLatePage();
    return;
  }
  std::shared_ptr<RouteEvent> late = std::move(late_event_);
  VT_LOG(Info) << "a page ready after its route timed out is shown: " << view->page_model_->path;
  late->newTop = view;
  Window()->ShowPage(view, TopNaviType(), 0);
  Window()->OnRouteEventDone();
  ReportPages(*late);
  if (late->unloadPrevious && late->previousTop) DisposePage(late->previousTop);
}

void AppPageManager::SettleLatePage() {
  // A late page no longer on top is shown by the route that brings it back; the page its
  // event took off the stack is no longer shown anywhere.
  if (!late_event_) return;
  VelTorWebView* view = LivePage(late_event_->awaitedViewId);
  if (view && GetTopPage() == view) return;
  std::shared_ptr<RouteEvent> late = std::move(late_event_);
  if (late->unloadPrevious && late->previousTop && !IsOnStack(late->previousTop)) DisposePage(late->previousTop);
}

bool AppPageManager::IsOnStack(VelTorWebView* view) const {
  return std::find(page_stack_.begin(), page_stack_.end(), view) != page_stack_.end();
}

void AppPageManager::OnRouteEventDone() {
  std::shared_ptr<RouteEvent> event = current_event_;
  if (!event || event->finished) return;
  event->newTop = GetTopPage();
  const VelTorWebView::NaviType navi = TopNaviType();
  if (event->animation != 0 && !IsFramesetMode()) {
    if (Window()->ShowPage(event->newTop, navi, event->animation)) return;
  } else if (event->newTop != event->previousTop) {
    Window()->ShowPage(event->newTop, navi, 0);
  }
  FinishRouteEvent();
}

void AppPageManager::FinishRouteEvent() {
  std::shared_ptr<RouteEvent> event = current_event_;
  if (!event || event->finished) return;
  event->finished = true;
  route_timer_.stop();
  ReportPages(*event);
  if (event->unloadPrevious && event->previousTop) DisposePage(event->previousTop);
  SettleLatePage();
  if (!event->silent && event->request.callbacks && event->request.callbacks->success) {
    util::ApiResponse response;
    response.SetCode(0);
    event->request.callbacks->success(response);
  }
  PopRouteQueue(true);
}

void AppPageManager::ReportPages(const RouteEvent& event) {
  const domain::BaseLibrary base_library = VelTorService::GetInstance().framework_;
  service::ReportService& reports = service::ReportService::GetInstance();
  auto reported = [](VelTorWebView* view) {
    return service::ReportedView{view->page_model_->path, view->page_model_->id, view->create_time_};
  };
  if (event.previousTop) reports.ReportPageHide(base_library, reported(event.previousTop));
  if (event.newTop) {
    reports.ReportPageLoad(base_library, reported(event.newTop));
    reports.ReportPageShow(base_library, reported(event.newTop));
  }
}

void AppPageManager::FailRouteEvent() {
  std::shared_ptr<RouteEvent> event = current_event_;
  if (!event || event->finished) return;
  event->ended = true;
  event->finished = true;
  route_timer_.stop();
  if (!event->silent && event->request.callbacks && event->request.callbacks->fail) {
    util::ApiResponse response(json{{"errMsg", event->errMsg.toStdString()}});
    event->request.callbacks->fail(response);
  }
  PopRouteQueue(true);
}

VelTorWebView::NaviType AppPageManager::TopNaviType() const {
  if (NeedsBackButton()) return VelTorWebView::kNaviBack;
  if (NeedsHomeButton()) return VelTorWebView::kNaviHome;
  return VelTorWebView::kNaviNone;
}

bool AppPageManager::NeedsBackButton() const {
  if (page_stack_.empty() || !page_stack_.back()) return false;
  VelTorWebView* top = page_stack_.back();
  if (top->page_container_) return true;
  size_t count = page_stack_.size();
  VelTorWebView* page = top;
  if (top->page_model_->kind == domain::kPageWebView) {
    if (count > 2 || (top->client() && top->client()->CanGoBack())) return true;
    if (count == 2) page = HostOf(top);
    count = 1;
  }
  const VelTorService& context = VelTorService::GetInstance();
  if (context.GetConfig().GetTitleBarBackButton()) return true;
  const domain::AppConfig& config = context.app_config_;
  if (config.window && config.window->navigationStyle.startsWith(QLatin1String("custom"))) return false;
  if (!page) return false;
  switch (page->page_model_->kind) {
    case domain::kPageTab:
      return false;
    case domain::kPageNormal:
      return count > 1;
    default:
      return page->page_model_->kind != domain::kPageNotFound;
  }
}

bool AppPageManager::NeedsHomeButton() const {
  const domain::AppConfig& config = VelTorService::GetInstance().app_config_;
  const QString entry = domain::AppConfig::ResolvePagePath(config, QString());
  if (page_stack_.empty()) return false;
  VelTorWebView* top = page_stack_.back();
  if (!top) return false;
  std::shared_ptr<domain::PageStyle> style = config.window;
  if (style && style->pageStyles.contains(top->page_model_->path)) style = style->pageStyles.value(top->page_model_->path);
  if (style && style->navigationStyle.startsWith(QLatin1String("custom"))) return false;
  const bool web_top = top->page_model_->kind == domain::kPageWebView;
  if (page_stack_.size() > 2 || (page_stack_.size() == 2 && !web_top)) return false;
  VelTorWebView* page = web_top ? HostOf(top) : top;
  if (!page) return true;
  if (page->page_model_->path == entry) return false;
  return !IsTabPage(page->page_model_->path);
}

}  // namespace com::quandrel::veltor::manager
