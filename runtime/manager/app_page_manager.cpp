#include "manager/app_page_manager.h"

#include <QWidget>

#include "api/report_service.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "manager/app_window.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using nlohmann::json;
using service::VelTorService;
using webview::VelTorWebView;

// Until the window provides its side of the pages: the top page covers the page container,
// without a transition, and the window's own ShowPage hears of it.
class AppPageManager::StandInWindow : public PageWindow {
 public:
  StandInWindow(AppWindow* window, QWidget* container) : window_(window), container_(container) {}

  bool ShowPage(VelTorWebView* view, VelTorWebView::NaviType /*navi*/, int /*animation*/) override {
    if (!view) return false;
    if (container_ && view->parentWidget() == container_) view->setGeometry(container_->rect());
    view->show();
    view->raise();
    if (window_) window_->ShowPage(view);
    return false;
  }
  void OnRouteEventDone() override {
    if (window_) window_->OnHideCoverWidget();
  }
  void RaiseWindow() override {
    if (window_ && window_->isVisible()) {
      window_->raise();
      window_->activateWindow();
    }
  }
  void RemoveCoverWidget() override {
    if (window_) window_->OnHideCoverWidget();
  }
  void SetupTitleBar() override {}
  int GetPageWidth(const domain::PageModel& /*model*/) override { return container_ ? container_->width() : 0; }
  int GetPageHeight(const domain::PageModel& /*model*/) override { return container_ ? container_->height() : 0; }
  void SetTitle(const QString& /*title*/) override {}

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
      stand_in_window_(std::make_unique<StandInWindow>(window, page_container)) {
  view_map_.max_load_factor(1.0F);
  route_timer_.setSingleShot(true);
  route_timer_.setInterval(kRouteEventTimeoutMs);
  connect(&route_timer_, &QTimer::timeout, this, &AppPageManager::OnRouteTimeout);
  // The end of an event always runs in a later turn than the emission, so an operation may
  // emit and then go on.
  connect(this, &AppPageManager::RouteApiSuccess, this, &AppPageManager::OnRouteEventDone, Qt::QueuedConnection);
  connect(this, &AppPageManager::RouteApiError, this, &AppPageManager::FailRouteEvent, Qt::DirectConnection);
  connect(this, &AppPageManager::RouteApiSuccess, this, [this] { Window()->OnRouteEventDone(); });
}

// The page views are children of the page container and go with the window.
AppPageManager::~AppPageManager() = default;

void AppPageManager::SetPageWindow(PageWindow* page_window) { page_window_ = page_window; }

PageWindow* AppPageManager::Window() const {
  return page_window_ ? page_window_ : static_cast<PageWindow*>(stand_in_window_.get());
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
  FailRoute();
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
  const domain::BaseLibrary base_library = VelTorService::GetInstance().framework_;
  service::ReportService& reports = service::ReportService::GetInstance();
  auto reported = [](VelTorWebView* view) {
    return service::ReportedView{view->page_model_->path, view->page_model_->id, view->create_time_};
  };
  if (event->previousTop) reports.ReportPageHide(base_library, reported(event->previousTop));
  if (event->newTop) {
    reports.ReportPageLoad(base_library, reported(event->newTop));
    reports.ReportPageShow(base_library, reported(event->newTop));
  }
  if (event->unloadPrevious && event->previousTop) DisposePage(event->previousTop);
  if (!event->silent && event->request.callbacks && event->request.callbacks->success) {
    util::ApiResponse response;
    response.SetCode(0);
    event->request.callbacks->success(response);
  }
  PopRouteQueue(true);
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
