#include "manager/app_page_manager.h"

#include <QWidget>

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

  // The event ends as soon as the page is in place; a slide that is still running does not
  // hold up the next event, whose page slides in over it.
  bool ShowPage(VelTorWebView* view, VelTorWebView::NaviType navi, int animation) override {
    if (!view) return false;
    if (window_) {
      window_->ShowPage(view, navi, animation);
      return false;
    }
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
  // The window styles its title bar as each page shows (ShowPage), from the app-wide style
  // and the page's own.
  void SetupTitleBar() override {}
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
