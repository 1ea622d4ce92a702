/*
 * Builds the components of the running applet, wires them to one another and takes them down in a
 * fixed order. Start checks the package caches, makes and connects the components, fills the start
 * context and installs the link; helper mode ends there with its link connected, while a normal
 * start launches the state machine. From then on control comes back through signals: notices are
 * relayed between the components, and the service page's progress becomes the signals that move
 * the machine. Failures meet in StartFail, which keeps the first one. The components are raw
 * pointers, null before Start and again after Teardown.
 */
#include "manager/app_manager.h"

#include <QDateTime>
#include <QSslSocket>
#include <QStateMachine>

#include "api/launch_timeline.h"
#include "api/veltor_open_api.h"
#include "apis/api_seams.h"
#include "app/error_code_table.h"
#include "app/message_targets.h"
#include "app/veltor_service.h"
#include "domain/json_meta_type.h"
#include "domain/log_category.h"
#include "domain/veltor_bridge_model.h"
#include "manager/app_clean_handler.h"
#include "manager/app_coverer.h"
#include "manager/app_debug_handler.h"
#include "manager/app_domain_crt_handler.h"
#include "manager/app_host_proxy.h"
#include "manager/app_ipc_handler.h"
#include "manager/app_ipc_message.h"
#include "manager/app_open_api_link.h"
#include "manager/app_page_manager.h"
#include "manager/app_page_unloader.h"
#include "manager/app_preview_windows.h"
#include "manager/app_proxy_manager.h"
#include "manager/app_report_handler.h"
#include "manager/app_service_page.h"
#include "manager/app_window.h"
#include "manager/spare_view.h"
#include "manager/webview_callback_manager.h"
#include "manager/window_services.h"
#include "service/privacy_service.h"
#include "storage/package_store.h"
#include "webview/host_link.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::manager {

using service::VelTorService;
using util::MessageTargets;

namespace {

// Joined with kBuildTag by a hyphen for the log line in Start: 1.7.3-07ba620.
constexpr char kSdkVersion[] = "1.7.3";
constexpr char kBuildTag[] = "07ba620";

void Record(const char* milestone) { api::LaunchTimeline::Instance().Record(milestone, 2); }

}  // namespace

// Made at the first call, and the static getters of the header come through here too. Its timer
// belongs to the thread of that first call, so this has to be the main thread.
AppManager& AppManager::GetInstance() {
  static AppManager instance;
  return instance;
}

AppManager::AppManager() {
  open_api_ = new api::VeltorOpenApi(this);
  launch_bound_.setSingleShot(true);
  connect(&launch_bound_, &QTimer::timeout, this, &AppManager::OnLaunchBoundExpired);
  // Queued and by-name calls look argument types up by their text. The short name is registered
  // because the signals spell it without a namespace; an unknown type would make Qt drop the call
  // with a warning.
  qRegisterMetaType<NotifyType>("NotifyType");
  domain::RegisterJsonMetaType();
  qRegisterMetaType<NotifyFrom>("NotifyFrom");
  domain::VelTorBridgeModel::RegisterMetaType();
  qRegisterMetaType<webview::VelTorWebView::NaviType>("NaviType");
  qRegisterMetaType<int64_t>("int64_t");
}

// Defined here, not in the header, because the unique_ptr members hold types the header only
// forward-declares, and deleting them needs the full types.
AppManager::~AppManager() = default;

void AppManager::Start(const service::VelTorBootConfig& config, bool helper_mode) {
  // Set before any work, so a nested call returns too. Teardown does not reset it: a process
  // starts its applet once.
  if (started_) return;
  started_ = true;
  VT_LOG(Info) << "Qt ssl build: " << QSslSocket::sslLibraryBuildVersionString()
               << " supported: " << (QSslSocket::supportsSsl() ? "true" : "false")
               << " dll: " << QSslSocket::sslLibraryVersionString();
  VelTorService& context = VelTorService::GetInstance();
  // The results land in the shared cache_state_, which the first lifecycle states read to choose
  // between store and download, so both checks must precede the machine. A pending runtime has no
  // applet to look up yet.
  service::PackageStore::CheckCachedBaseLibrary(*context.cache_state_);
  if (!config.pending_) service::PackageStore::CheckCachedApplet(*context.cache_state_);
  VT_LOG(Info) << "sdk version: " << (QLatin1String(kSdkVersion) + QLatin1Char('-') + QLatin1String(kBuildTag));
  Record("AppManager begin Start");
  // Its renderer starts while the window is built; the service view takes it.
  spare_view_ = std::make_unique<SpareView>();
  // Helper mode keeps the object but prepares no view, so CreateComponents has a pointer to hand
  // on in both modes.
  if (!helper_mode) spare_view_->Prepare();

  CreateComponents();
  ConnectComponents();
  // Holds copies of the pointers, so it can be filled only once CreateComponents has run.
  start_context_ = {open_api_, window_, page_manager_, ipc_message_, service_page_};
  InstallLink();

  if (helper_mode) {
    ConnectIpc();
    return;
  }
  state_machine_ = BuildStateMachine();
  // QStateMachine enters its initial state from the event loop, not inside start(). The handlers
  // made below therefore exist, and have had OnStart, before EnterInit calls their OnInit.
  state_machine_->start();
  CreateHandlers();
  EachHandler(&AppStartupHandler::OnStart);
  Record("AppManager start end");
}

// The order follows the constructor arguments: the service page needs the window, the page manager
// needs the window's page container, and the message dispatcher needs all three.
void AppManager::CreateComponents() {
  offline_package_ = new AppOfflinePackage(open_api_, &AppProxyManager::Instance(), this);
  window_ = new AppWindow(open_api_);
  window_->Init();
  Record("AppWindow Inited");
  // The window made its dialog layer while it set itself up.
  if (window_->modal_manager() != nullptr) Record("ModalManager Inited");
  service_page_ = new AppServicePage(this, open_api_, window_);
  // A borrowed pointer; spare_view_ stays the owner, and Teardown takes the pointer back before
  // the view goes.
  service_page_->SetSpareView(spare_view_.get());
  page_manager_ = new AppPageManager(this, window_, window_->PageContainer(), open_api_);
  coverer_ = new AppCoverer();
  coverer_->ConnectWindow(window_);
  ipc_message_ = new AppIpcMessage(window_, page_manager_, service_page_, open_api_, this);
  webview_callback_manager_ = new WebviewCallbackManager(open_api_, window_, this);
  // The window's authorisation sheets, about page, recorder and picker reach the device
  // services; the privacy records ask this server client.
  service::PrivacyService::GetInstance().SetOpenApi(open_api_);
  WindowServices::InstallProgramServices();
  // A built-in page's view hears its unload before it goes.
  AppPageUnloader::Install();
  // previewImage, previewVideo and previewMedia open the program's own preview windows.
  preview_windows_ = std::make_shared<AppPreviewWindows>();
  service::PreviewWindows::Install(preview_windows_);

  MessageTargets& targets = MessageTargets::Instance();
  targets.Set(MessageTargets::kWindow, window_);
  targets.Set(MessageTargets::kServicePage, service_page_);
  targets.Set(MessageTargets::kPageManager, page_manager_);
  targets.Set(MessageTargets::kIpcMessage, ipc_message_);
  targets.Set(MessageTargets::kCallbackManager, webview_callback_manager_);
}

void AppManager::ConnectComponents() {
  using WidgetEvent5 = void (AppWindow::*)(const QString&, const QString&, const QString&, const QString&, int);
  using OnWidgetEvent5 =
      void (AppServicePage::*)(const QString&, const QString&, const QString&, const QString&, int);
  // WidgetEvent and OnWidgetEvent are cast to their five-argument forms because a plain member
  // pointer cannot choose between overloads.
  connect(window_, static_cast<WidgetEvent5>(&AppWindow::WidgetEvent), service_page_,
          static_cast<OnWidgetEvent5>(&AppServicePage::OnWidgetEvent));
  connect(window_, &AppWindow::CallServiceSubscribeHandler, service_page_,
          &AppServicePage::CallServiceSubscribeHandler);
  connect(window_, &AppWindow::ExecuteServiceJavaScript, service_page_, &AppServicePage::ExecuteJavascript);
  connect(service_page_, &AppServicePage::RouteMessage, page_manager_, &AppPageManager::PushRouteQueue);
  connect(service_page_, &AppServicePage::NotifyOther, this, &AppManager::RelayServicePageNotify);
  connect(window_, &AppWindow::NotifyOther, this, &AppManager::RelayWindowNotify);
  connect(page_manager_, &AppPageManager::NotifyOther, this, &AppManager::RelayPageManagerNotify);
  connect(service_page_, &AppServicePage::OnShowMapFinish, page_manager_, &AppPageManager::OnShowMapFinish);
  connect(service_page_, &AppServicePage::OnVideoInfoFinish, page_manager_, &AppPageManager::OnVideoInfoFinish);
  connect(service_page_, &AppServicePage::OnInsertNativeMapFinish, page_manager_,
          &AppPageManager::OnInsertNativeMapFinish);
  // Signal chained to signal: the service page knows nothing of the machine. When the active state
  // has no transition for the signal, or helper mode made no machine, it has no effect.
  connect(service_page_, &AppServicePage::ServiceStarted, this, &AppManager::ToServiceOK);
  connect(service_page_, &AppServicePage::ServiceCreated, this, &AppManager::ToServiceCreated);
  connect(service_page_, &AppServicePage::ServiceCreated, page_manager_, &AppPageManager::OnServiceViewLoaded);
  connect(service_page_, &AppServicePage::AppletAdopted, this, &AppManager::OnAppletAdopted);
  connect(service_page_, &AppServicePage::LaunchFailed, this, &AppManager::StartFail);
  connect(window_, &AppWindow::AppletClosed, this, &AppManager::OnAppletClosed);
  connect(open_api_, &api::VeltorOpenApi::DownloadAppletLogoDone, window_, &AppWindow::SetAppletLogo);
  fatal_error_connection_ =
      connect(open_api_, &api::VeltorOpenApi::OpenApiFatalError, this, &AppManager::OnOpenApiFatalError);
}

void AppManager::InstallLink() {
  // The server client and the views reach the host's proxy methods, the link and the
  // service page's update notice through one link.
  link_ = std::make_shared<AppOpenApiLink>(service_page_);
  // The client and the views share this one link object; the static HostLink is emptied again in
  // Teardown.
  open_api_->SetLink(link_);
  webview::HostLink::Set(link_);
  // The script APIs reach them through their own seam.
  host_proxy_ = std::make_unique<AppHostProxy>(AppProxyManager::Instance());
  // The seam gets a raw pointer while host_proxy_ keeps the ownership, so Teardown must clear the
  // seam before it frees the object.
  service::ApiSeams::Get().host_proxy = host_proxy_.get();
}

void AppManager::ConnectIpc() { AppIpcHandler::ConnectLink(ipc_message_); }

// The order here is the order in which EachHandler calls every hook. The report handler comes
// first and takes the current time in milliseconds.
void AppManager::CreateHandlers() {
  handlers_.push_back(std::make_unique<AppReportHandler>(QDateTime::currentMSecsSinceEpoch()));
  handlers_.push_back(std::make_unique<AppDebugHandler>());
  handlers_.push_back(std::make_unique<AppDomainCrtHandler>());
  handlers_.push_back(std::make_unique<AppIpcHandler>());
  handlers_.push_back(std::make_unique<AppCleanHandler>());
}

// The member pointer selects the hook, so all lifecycle steps share this loop. With handlers_
// empty, as in helper mode or after Teardown, it does nothing.
void AppManager::EachHandler(void (AppStartupHandler::*hook)(const StartContext&)) {
  for (const std::unique_ptr<AppStartupHandler>& handler : handlers_) ((*handler).*hook)(start_context_);
}

// A notice goes to the two components that did not send it, marked with its origin. The two relays
// below follow the same pattern, so no sender hears its own notice back.
void AppManager::RelayServicePageNotify(NotifyType type, const QVariant& data) {
  window_->OnNotify(kFromServicePage, type, data);
  page_manager_->OnNotify(kFromServicePage, type, data);
}

void AppManager::RelayWindowNotify(NotifyType type, const QVariant& data) {
  page_manager_->OnNotify(kFromWindow, type, data);
  service_page_->OnNotify(kFromWindow, type, data);
}

void AppManager::RelayPageManagerNotify(NotifyType type, const QVariant& data) {
  window_->OnNotify(kFromPageManager, type, data);
  service_page_->OnNotify(kFromPageManager, type, data);
  // Comes after both deliveries, so window and service page know of the first view before the host
  // can be told.
  if (type == kFirstViewReady) OnFirstPageShown();
}

bool AppManager::IsKnownError(const util::ErrorCode& error) { return util::ErrorCodeTable::Contains(error.name); }

// Example for a launch error that is not in the table: taken from the store, !true || false gives
// false and the applet goes on; freshly downloaded, !false gives true and the start ends.
bool AppManager::IsFatalError(util::ExtraErrorType extra_error_type, const util::ErrorCode& error,
                              bool taken_from_store) {
  switch (extra_error_type) {
    case util::kExtraErrorReLaunch:
      return true;
    case util::kExtraErrorSide:
      return IsKnownError(error);
    case util::kExtraErrorLaunch:
      // A cached applet keeps running through failures of the background update check.
      return !taken_from_store || IsKnownError(error);
    default:
      return false;
  }
}

void AppManager::OnOpenApiFatalError(util::ExtraErrorType extra_error_type, const util::ErrorCode& error_code) {
  // A failure that is not fatal leaves the connection in place, so a later fatal one is still
  // heard.
  if (!IsFatalError(extra_error_type, error_code, TakenFromStore())) return;
  // Later failures are not heard: the failure page shows the first one.
  disconnect(fatal_error_connection_);
  StartFail(error_code);
}

// failure_ must be filled before ToStartFail goes out, because EnterStartFail reads it to build
// the failure page.
void AppManager::StartFail(const util::ErrorCode& error) {
  // The first failure is the one shown; nothing of the launch goes on after it.
  if (start_failed_) return;
  start_failed_ = true;
  launch_bound_.stop();
  failure_ = error;
  emit ToStartFail();
}

void AppManager::OnAppletClosed() {
  launch_bound_.stop();
  // Closing before Running skips the finish hooks: this test fails, and ToFinished has a
  // transition from Running alone.
  if (state_machine_ && ActiveStates().contains(QStringLiteral("Running"))) RunFinishedHooks();
  emit ToFinished();
}

void AppManager::RunFinishedHooks() {
  if (finished_hooks_run_) return;
  finished_hooks_run_ = true;
  EachHandler(&AppStartupHandler::OnFinished);
}

// Users go before what they use, and each pointer is nulled at once so the static getters do not
// return a deleted object. The null checks let a call without a Start pass through.
void AppManager::Teardown() {
  // Nothing moves the lifecycle any more.
  launch_bound_.stop();
  // Goes early so that signals sent while the components are deleted cannot enter another state.
  state_machine_.reset();
  if (service_page_) service_page_->SetSpareView(nullptr);
  spare_view_.reset();
  // The developer-tools window and the preview windows hold views of their own.
  handlers_.clear();
  if (preview_windows_) {
    preview_windows_->CloseAll();
    service::PreviewWindows::Install(nullptr);
    preview_windows_.reset();
  }
  delete window_;
  window_ = nullptr;
  if (service_page_) service_page_->DeleteServiceWebview();
  delete webview_callback_manager_;
  webview_callback_manager_ = nullptr;
  // Holds pointers to the page manager and the service page, so it goes before them.
  delete ipc_message_;
  ipc_message_ = nullptr;
  delete coverer_;
  coverer_ = nullptr;
  delete page_manager_;
  page_manager_ = nullptr;
  delete service_page_;
  service_page_ = nullptr;
  delete offline_package_;
  offline_package_ = nullptr;
  webview::HostLink::Set(nullptr);
  // Cleared only while the seam still points at this proxy; one installed by someone else stays.
  if (service::ApiSeams::Get().host_proxy == host_proxy_.get()) service::ApiSeams::Get().host_proxy = nullptr;
  host_proxy_.reset();
  service::PrivacyService::GetInstance().SetOpenApi(nullptr);
  // Last of the components, since the window, service page, page manager and offline package were
  // built with it.
  delete open_api_;
  open_api_ = nullptr;
  start_context_ = StartContext{};
}

}  // namespace com::quandrel::veltor::manager
