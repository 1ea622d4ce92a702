// The lifecycle of AppManager: the state machine, its entry slots and the applet's boot.
#include <QDateTime>
#include <QState>
#include <QStateMachine>
#include <QUrl>

#include "api/launch_query_params.h"
#include "api/launch_timeline.h"
#include "api/open_api_errors.h"
#include "api/veltor_open_api.h"
#include "app/memory_trim.h"
#include "app/path_util.h"
#include "app/performance_recorder.h"
#include "app/process_start_time.h"
#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "domain/page_model.h"
#include "domain/web_page_project.h"
#include "ipc_message_types.h"
#include "manager/app_coverer.h"
#include "manager/app_ipc_handler.h"
#include "manager/app_ipc_manager.h"
#include "manager/app_manager.h"
#include "manager/launch_failures.h"
#include "manager/app_proxy_manager.h"
#include "manager/app_service_page.h"
#include "manager/app_startup_handler.h"
#include "manager/app_window.h"
#include "manager/spare_view.h"
#include "storage/app_pkg_manager.h"
#include "storage/applet_info_repository.h"
#include "storage/base_library_repository.h"
#include "storage/package_store.h"
#include "webview/page_url.h"
#include "webview/url_schemes.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using service::VelTorService;

namespace {

// Compared with both fields of cache_state_. Any other value counts as not stored and sends the
// launch to the host's offline package or the server.
constexpr int32_t kCacheUsable = 2;

// Level 2 is the same as in the start-up code; only the begin of the applet's boot is recorded
// with 3.
void RecordLaunchStep(const QString& milestone, int level = 2) {
  api::LaunchTimeline::Instance().Record(milestone.toStdString(), level);
}

// Makes the service view load the entry script from the package that serves it.
QString InjectionScript(const QString& script_path) {
  // The address is wrapped from the inside out: percent-encoded as a URL, HTML-escaped for the src
  // attribute, then turned into a script literal. An & in the address becomes &amp; in the
  // attribute, and the HTML parser turns it back. Leaving out a layer would let a special
  // character end the attribute or the literal early.
  const QString url = webview::PageUrl::FromLocalPath(script_path).toString(QUrl::FullyEncoded);
  const QString element = QStringLiteral("<script charset=\"utf-8\" src=\"") + url.toHtmlEscaped() +
                          QStringLiteral("\"></script>");
  return QStringLiteral("window.injectHtml(document.head, {\n  content: ") + util::ScriptLiteral::Text(element) +
         QStringLiteral("\n});");
}

}  // namespace

// The states are children of the machine, so resetting state_machine_ frees them and their
// transitions. A transition hears its signal only while its source state is active; a signal sent
// earlier is not kept for later. Entry slots may emit the signal that leaves their own state, and
// several of them do.
std::unique_ptr<QStateMachine> AppManager::BuildStateMachine() {
  auto machine = std::make_unique<QStateMachine>();
  auto add = [&machine, this](const char* name, void (AppManager::*slot)()) {
    auto* state = new QState(machine.get());
    // ActiveStates returns these names and OnAppletClosed looks for "Running" among them, so a
    // renamed state needs the same change there.
    state->setObjectName(QLatin1String(name));
    connect(state, &QState::entered, this, slot);
    return state;
  };
  QState* init = add("Init", &AppManager::EnterInit);
  QState* schemes = add("SchemesReady", &AppManager::EnterSchemesReady);
  QState* base_library = add("BaseLibraryOK", &AppManager::EnterBaseLibraryOK);
  QState* service_created = add("ServiceCreated", &AppManager::EnterServiceCreated);
  QState* file_ready = add("FileReady", &AppManager::EnterFileReady);
  QState* service_ok = add("ServiceOK", &AppManager::EnterServiceOK);
  QState* running = add("Running", &AppManager::EnterRunning);
  QState* finished = add("Finished", &AppManager::EnterFinished);
  QState* start_fail = add("StartFail", &AppManager::EnterStartFail);
  // Without an initial state QStateMachine refuses to start.
  machine->setInitialState(init);

  init->addTransition(this, &AppManager::ToSchemesReady, schemes);
  schemes->addTransition(this, &AppManager::ToBaselibraryOK, base_library);
  base_library->addTransition(this, &AppManager::ToServiceCreated, service_created);
  service_created->addTransition(this, &AppManager::ToServiceOK, service_ok);
  service_ok->addTransition(this, &AppManager::ToFileReady, file_ready);
  file_ready->addTransition(this, &AppManager::ToRunning, running);
  running->addTransition(this, &AppManager::ToFinished, finished);
  // This and the next two are shortcuts past the usual chain. A web-page applet has no service to
  // wait for: it goes from BaseLibraryOK straight to FileReady, or from ServiceCreated when its
  // kind became known only after the service view was made.
  schemes->addTransition(this, &AppManager::ToServiceOK, service_ok);
  base_library->addTransition(this, &AppManager::ToFileReady, file_ready);
  service_created->addTransition(this, &AppManager::ToFileReady, file_ready);
  // Finished and StartFail are left out and have no way out, so a failure reported after the end
  // no longer brings up the failure page.
  for (QState* state : {init, schemes, base_library, service_created, service_ok, file_ready, running}) {
    state->addTransition(this, &AppManager::ToStartFail, start_fail);
  }
  return machine;
}

// Empty in helper mode, after Teardown, and until the event loop has entered Init. The machine is
// flat, so otherwise one name is to be expected.
QStringList AppManager::ActiveStates() const {
  QStringList names;
  if (!state_machine_) return names;
  for (QAbstractState* state : state_machine_->configuration()) names << state->objectName();
  return names;
}

// Both halves must come from the store. With a stored base library but a downloaded applet this is
// false, so every launch failure stays fatal and EnterRunning starts no background check.
bool AppManager::TakenFromStore() const {
  const service::PackageCacheState* state = VelTorService::GetInstance().cache_state_.get();
  return state != nullptr && state->framework_state == kCacheUsable && state->applet_state == kCacheUsable;
}

void AppManager::EnterInit() {
  RecordLaunchStep(QStringLiteral("AppManager EnterInit"));
  // The hooks run before the failure check, so the handlers have had OnInit even when the start
  // ends here.
  EachHandler(&AppStartupHandler::OnInit);
  RecordLaunchStep(QStringLiteral("AppManager exit EnterInit"));
  // A start that cannot go on (its database, its start parameters) says so at once; a
  // pre-started runtime says so when its applet comes.
  const VelTorService& context = VelTorService::GetInstance();
  if (const auto failure = context.StartFailure(); failure && !context.GetConfig().pending_) {
    StartFail(*failure);
    return;
  }
  emit ToSchemesReady();
}

// Chooses the source of the base library: the store, then the host's offline package, then the
// server. Unless the runtime is pending, the applet is asked for in the same step, so the two can
// arrive in either order; BootApplet brings them together.
void AppManager::EnterSchemesReady() {
  RecordLaunchStep(QStringLiteral("AppManager EnterSchemesReady"));
  webview::UrlSchemes::Install();
  VelTorService& context = VelTorService::GetInstance();
  if (context.cache_state_->framework_state == kCacheUsable) {
    manager::AppPkgManager::GetInstance().SetupFramework(context.framework_);
    // The machine finishes this slot before it takes the transition, so GetAppletInfo below still
    // runs ahead of EnterBaseLibraryOK.
    emit ToBaselibraryOK();
  } else if (AppProxyManager::Instance().IsProxyMethod("offline_basic")) {
    connect(offline_package_, &AppOfflinePackage::OfflineBaseLibraryDone, this, &AppManager::OnOfflineBaseLibrary,
            Qt::UniqueConnection);
    // Called by name, so a renamed method fails at run time and not at compile time. It runs at a
    // later pass of the event loop and answers through the signal connected above.
    QMetaObject::invokeMethod(offline_package_, "GetOfflineBaseLibrary", Qt::QueuedConnection);
  } else {
    DownloadBaseLibrary(QString());
  }
  // A pending runtime asks for its applet in EnterServiceCreated instead.
  if (!context.GetConfig().pending_) GetAppletInfo();
}

void AppManager::DownloadBaseLibrary(const QString& version) {
  const service::VelTorBootConfig& config = VelTorService::GetInstance().GetConfig();
  if (config.pending_ && config.secret_.isEmpty()) {
    // A pre-started runtime gets the store's credentials with its applet; a request signed
    // without them would be refused and end the start.
    VT_LOG(Info) << "base library waits for the launched applet's credentials";
    // The version is kept with the flag so that OnAppletAdopted can repeat the same request.
    deferred_base_library_ = true;
    deferred_version_ = version;
    return;
  }
  connect(open_api_, &api::VeltorOpenApi::DownloadBaseLibraryDone, this, &AppManager::OnBaseLibraryDownloaded,
          Qt::UniqueConnection);
  open_api_->GetBaseLibrary(VelTorService::GetInstance().GetConfig().domain_md5_, version, false);
}

void AppManager::OnAppletAdopted() {
  // Catches up on the check that EnterInit skipped for a pending runtime. It returns before the
  // bound is armed, since a failed start needs none.
  if (const auto failure = VelTorService::GetInstance().StartFailure()) {
    StartFail(*failure);
    return;
  }
  ArmLaunchBound();
  if (!deferred_base_library_) return;
  // Cleared before the call, not after: when the secret is still empty, DownloadBaseLibrary sets
  // the flag again, and clearing it afterwards would lose the request.
  deferred_base_library_ = false;
  DownloadBaseLibrary(deferred_version_);
}

// Disconnects first, so one answer serves the launch and later requests for the base library do
// not come back here.
void AppManager::OnBaseLibraryDownloaded(const domain::BaseLibrary& base_library) {
  disconnect(open_api_, &api::VeltorOpenApi::DownloadBaseLibraryDone, this, &AppManager::OnBaseLibraryDownloaded);
  VelTorService& context = VelTorService::GetInstance();
  if (context.cache_state_->framework_state == kCacheUsable) return;
  manager::AppPkgManager::GetInstance().SetupFramework(base_library);
  // Must precede the signal, because EnterBaseLibraryOK sets the framework up from
  // context.framework_.
  context.SetFrameworkInfo(base_library);
  emit ToBaselibraryOK();
}

// Success continues as a download would, and an unavailable package falls back to the server. A
// broken one asks for a refresh without connecting DownloadBaseLibraryDone, so that branch itself
// does not move the machine on.
void AppManager::OnOfflineBaseLibrary(OfflineCallbackType type, const domain::BaseLibrary& base_library) {
  VelTorService& context = VelTorService::GetInstance();
  if (type == kOfflineSucceeded) {
    manager::AppPkgManager::GetInstance().SetupFramework(base_library);
    context.SetFrameworkInfo(base_library);
    emit ToBaselibraryOK();
  } else if (type == kOfflineUnavailable) {
    DownloadBaseLibrary(QString());
  } else if (type == kOfflineBroken) {
    // The server client refreshes the stored base library, then reports the faulty package.
    open_api_->GetBaseLibrary(context.GetConfig().domain_md5_, QString(), true);
  }
}

// Tries the store, the host's offline package, the QR code and the plain request, in this order.
// The connection is made before the choice, so the answer of a server request finds its slot;
// UniqueConnection keeps a second call from booting twice for one answer.
void AppManager::GetAppletInfo() {
  connect(open_api_, &api::VeltorOpenApi::DownloadAppletDone, this, &AppManager::OnAppletDownloaded,
          Qt::UniqueConnection);
  VelTorService& context = VelTorService::GetInstance();
  const service::VelTorBootConfig& config = context.GetConfig();
  if (context.cache_state_->applet_state == kCacheUsable) {
    VT_LOG(Info) << "applet info and file is cached";
    // On a normal start this usually comes before the service view exists, so BootApplet only
    // notes that it must wait and EnterServiceCreated calls it again. A web-page applet boots
    // right here.
    applet_ready_ = true;
    BootApplet();
  } else if (AppProxyManager::Instance().IsProxyMethod("offline_applet")) {
    connect(offline_package_, &AppOfflinePackage::OfflineAppletDone, this, &AppManager::OnOfflineApplet,
            Qt::UniqueConnection);
    QMetaObject::invokeMethod(offline_package_, "GetOfflineAppletInfo", Qt::QueuedConnection);
  } else if (config.app_id_.isEmpty() && !config.GetQrCode().isEmpty()) {
    // The QR code counts only while the app id is empty; with an id the applet is requested by
    // that id.
    open_api_->GetQrCodeInfo();
  } else {
    RequestAppletInfo();
  }
}

void AppManager::RequestAppletInfo() {
  const service::VelTorBootConfig& config = VelTorService::GetInstance().GetConfig();
  domain::Applet applet;
  applet.appId = config.app_id_;
  applet.appstore = config.domain_md5_;
  open_api_->GetAppletInfo(applet, false);
}

void AppManager::OnAppletDownloaded(const domain::Applet& applet, bool /*has_new_version*/) {
  // Stored before the boot, because BootApplet reads the project type from the context and not
  // from the argument.
  VelTorService::GetInstance().SetAppletInfo(applet);
  RecordLaunchStep(QStringLiteral("SetBootApplet success"));
  VT_LOG(Info) << "applet info download, boot applet ";
  applet_ready_ = true;
  BootApplet();
}

void AppManager::OnOfflineApplet(OfflineCallbackType type, const domain::Applet& applet) {
  if (type == kOfflineSucceeded) {
    VelTorService::GetInstance().SetAppletInfo(applet);
    applet_ready_ = true;
    BootApplet();
  } else if (type == kOfflineBroken) {
    const service::VelTorBootConfig& config = VelTorService::GetInstance().GetConfig();
    domain::Applet requested;
    requested.appId = config.app_id_;
    requested.appstore = config.domain_md5_;
    // The true flag sets this apart from the ordinary request, as for a broken base library.
    open_api_->GetAppletInfo(requested, true);
  } else if (type == kOfflineUnavailable && !applet.isTemp) {
    // Reached only for an applet without the isTemp mark; with it, no server request is made here.
    RequestAppletInfo();
  }
}

// Sets the framework up whichever way it came. Earlier callers ignore the result of
// SetupFramework; this call decides whether the launch goes on.
void AppManager::EnterBaseLibraryOK() {
  RecordLaunchStep(QStringLiteral("AppManager EnterBaseLibraryOK"));
  const VelTorService& context = VelTorService::GetInstance();
  if (!AppPkgManager::GetInstance().SetupFramework(context.framework_)) {
    // A base library that does not open serves no page; the next start fetches it again.
    service::BaseLibraryRepository::DeleteModelById(context.GetConfig().domain_md5_);
    StartFail(api::OpenApiErrors::BaseLibraryOpenError());
    return;
  }
  // has_applet_ is tested first because the applet may still be on its way. Its kind is then
  // unknown, and the service view is made in case it is needed.
  if (context.has_applet_ && context.applet_.IsWebPage()) {
    // A web-page applet needs no service view: its entry view takes that place.
    emit ToFileReady();
  } else {
    // With false this is the shared service view; BootPackagedApplet passes true for the applet's
    // own service page. The page's ServiceCreated signal later moves the machine on.
    service_page_->CreateServiceWebview(false);
  }
  // A pre-started runtime waits for its applet without a bound; its launch is bound from
  // the adoption on.
  if (!context.GetConfig().pending_) ArmLaunchBound();
  RecordLaunchStep(QStringLiteral("AppManager exit EnterBaseLibraryOK"));
}

void AppManager::EnterServiceCreated() {
  RecordLaunchStep(QStringLiteral("AppManager EnterServiceCreated"));
  // One of the two conditions of BootApplet. An applet that arrived earlier boots from the call
  // below.
  service_ready_ = true;
  if (VelTorService::GetInstance().GetConfig().pending_) {
    GetAppletInfo();
  } else {
    BootApplet();
  }
  RecordLaunchStep(QStringLiteral("AppManager exit EnterServiceCreated"));
}

// Meeting point of the service view and the applet, called when either is ready; the later one
// boots. Applet first: service_ready_ is false, so it returns, and EnterServiceCreated calls
// again. Service first: applet_ready_ is false, so the bound stops, and the applet's arrival calls
// again and arms it in full.
void AppManager::BootApplet() {
  const VelTorService& context = VelTorService::GetInstance();
  const int32_t project_type = context.applet_.projectType;
  // A web-page applet needs no service view, so that side counts as ready. applet_ready_ is tested
  // too, since before the applet's arrival the project type says nothing about it.
  if (applet_ready_ && project_type == domain::Applet::kWebPageProject) service_ready_ = true;
  if (!service_ready_) {
    VT_LOG(Info) << "service not ready , waiting....";
    return;
  }
  if (!applet_ready_) {
    VT_LOG(Info) << "applet not ready , waiting....";
    // The packages' own transfer bounds the wait for them.
    launch_bound_.stop();
    return;
  }
  ArmLaunchBound();
  RecordLaunchStep(QStringLiteral("begin boot applet"), 3);
  // The launch has its applet. A later DownloadAppletDone, such as the answer of the background
  // check in EnterRunning, must not boot it a second time.
  disconnect(open_api_, &api::VeltorOpenApi::DownloadAppletDone, this, &AppManager::OnAppletDownloaded);
  if (project_type == domain::Applet::kWebPageProject) {
    BootWebPageApplet();
  } else if (project_type == 0) {
    BootPackagedApplet();
  } else {
    RecordLaunchStep(QStringLiteral("AppManager exit BootApplet"));
  }
}

// Two package forms: without sub-packages a new view loads the applet's own service page; with
// them the entry script is injected into the service view made in EnterBaseLibraryOK.
void AppManager::BootPackagedApplet() {
  AppPkgManager& packages = AppPkgManager::GetInstance();
  if (!VelTorService::GetInstance().applet_.hasSubPackages) {
    // The single-package form: the applet's own service page loads in a new view.
    if (!packages.SetupApplet()) {
      // A package that does not open serves no page; the next start fetches it again.
      service::AppletInfoRepository::Delete(VelTorService::GetInstance().applet_.appId);
      StartFail(api::OpenApiErrors::AppletOpenError());
      return;
    }
    // Without a service page that can be read, nothing would ever start the applet.
    if (!CheckLaunchFile(util::PathUtil::CurrentAppletCodeDir() + QStringLiteral("/service.html"))) return;
    // Should ServiceCreated be sent again for this view while the machine is in ServiceCreated, no
    // transition takes it, so the applet is not booted twice.
    service_page_->CreateServiceWebview(true);
    RecordLaunchStep(QStringLiteral("AppManager exit BootApplet"));
    return;
  }
  const AppPkgManager::StartPackage start = packages.SetupPackages();
  // An empty name and the main package's name both mean the main package. Any other name makes
  // that sub-package's directory the source of the entry script.
  const bool in_sub_package = !start.name.isEmpty() && start.name != QLatin1String(service::PackageStore::kMainPackage);
  const QString code_dir = util::PathUtil::PackageCodeDir(in_sub_package ? start.name
                                                                         : QLatin1String(service::PackageStore::kMainPackage));
  // A lazy-loading applet in the main package starts from common.app.js in the main code
  // directory, any other from pageframe.js in the same place.
  const QString entry = code_dir + QLatin1Char('/') +
                        (VelTorService::GetInstance().applet_.isLazyLoading ? QStringLiteral("common.app.js")
                                                                             : QStringLiteral("pageframe.js"));
  // Without its entry script the applet cannot start, whether it came from the store or
  // was just downloaded.
  if (code_dir.isEmpty() || !CheckLaunchFile(entry)) return;
  service_page_->ExecuteJavascript(InjectionScript(entry));
  RecordLaunchStep(QStringLiteral("AppManager exit BootApplet"));
}

void AppManager::BootWebPageApplet() {
  VelTorService& context = VelTorService::GetInstance();
  AppPkgManager& packages = AppPkgManager::GetInstance();
  // The result is not tested here; the launch goes by whether the two files read below hold valid
  // JSON.
  packages.SetupApplet();
  const QString code_dir = util::PathUtil::CurrentAppletCodeDir();
  std::string web_json;
  std::string project_json;
  packages.LoadContent((code_dir + QStringLiteral("/web.json")).toStdString(), &web_json);
  packages.LoadContent((code_dir + QStringLiteral("/vide.project.config.json")).toStdString(), &project_json);
  if (!JsonUtil::IsValid(web_json) || !JsonUtil::IsValid(project_json)) {
    StartFail(LaunchFailures::PageNotFound());
    // The next start downloads the applet again.
    service::AppletInfoRepository::Delete(context.applet_.appId);
    return;
  }
  context.ParseAppConfig(QString::fromStdString(web_json));
  const domain::WebPageProject project = domain::WebPageProject::FromJsonText(project_json);
  const QString origin = context.GetH5OriginUrl();
  VT_LOG(Debug) << "h5_origin_qurl domain" << QUrl(origin).host();
  // Addresses under the origin's host are served from the applet's package.
  webview::UrlSchemes::RegisterOriginHost(origin);
  const QString entry_url = project.EntryUrl(origin, context.GetConfig().GetStartParams());
  // Takes a fresh view id and the kPageWebEntry kind, which marks the view as the applet's entry
  // page.
  const domain::PageModel model(domain::NextViewId(), entry_url, QString(), QString(), QString(),
                                domain::kPageWebEntry);
  // Made without a parent at the window's current size, then given to the service page in place of
  // a service view and shown by the window as a page.
  auto* view = new webview::VelTorWebView(nullptr, model, window_->width(), window_->height());
  service_page_->SetServiceWebview(view);
  // No launch notification comes for this page: its title bar is set up here.
  window_->SetupTitleBar();
  window_->ShowPage(view);
  window_->ShowPageContainer();
  window_->OnFirstViewReady();
  // Its entry view is its first page; the host hears dom_ready now and once it runs.
  SendDomReady();
  // Stops the bound and notes the first page. Before Running it sends nothing itself; EnterRunning
  // then finds first_page_shown_ set and sends the second dom_ready.
  OnFirstPageShown();
  // Works from BaseLibraryOK or ServiceCreated. A stored applet boots while the machine is still
  // in SchemesReady, where nothing listens for this signal; EnterBaseLibraryOK then sends it for a
  // web-page applet.
  emit ToFileReady();
  RecordLaunchStep(QStringLiteral("AppManager exit BootApplet"));
}

// A pass-through state: once the service has started there is nothing more to wait for.
void AppManager::EnterServiceOK() { emit ToFileReady(); }

void AppManager::EnterFileReady() {
  RecordLaunchStep(QStringLiteral("AppManager EnterFileReady"));
  EachHandler(&AppStartupHandler::OnFileReady);
  // With both packages from the store the window is asked here; otherwise the logo comes through
  // the DownloadAppletLogoDone connection.
  if (TakenFromStore()) window_->SetAppletLogo(QString());
  window_->OnFileReady();
  // Running does not mean that a page shows. The launch bound may still be counting and can end
  // the start from Running.
  emit ToRunning();
}

void AppManager::EnterRunning() {
  RecordLaunchStep(QStringLiteral("AppManager EnterRunning"));
  // Set before the test below. This slot and OnFirstPageShown each set their flag and then check
  // the other's, so whichever comes second sends dom_ready.
  running_ = true;
  if (first_page_shown_ && !start_failed_) SendDomReady();
  // A spare nobody took is no longer wanted, nor what the launch freed.
  if (spare_view_) spare_view_->Release();
  util::MemoryTrim::Soon();
  EachHandler(&AppStartupHandler::OnRunning);
  VelTorService& context = VelTorService::GetInstance();
  if (TakenFromStore()) {
    // The cached applet runs; in the background, look for a newer one.
    connect(open_api_, &api::VeltorOpenApi::DownloadAppletDone, this, &AppManager::OnAppletUpdateChecked,
            Qt::UniqueConnection);
    open_api_->GetAppletInfo(context.applet_, false);
    // Passes the version in use, where the launch passes an empty one. DownloadBaseLibraryDone is
    // not connected here, so the answer does not replace the library under the running applet.
    open_api_->GetBaseLibrary(context.GetConfig().domain_md5_, context.framework_.version, false);
  }
  // The launch is measured from the start of the process, not from Start. A process start of 1000
  // and an end of 3500 record 2500 as the duration.
  const int64_t start = service::ProcessStartTime::Get();
  const int64_t end = QDateTime::currentMSecsSinceEpoch();
  util::PerformanceRecorder::GetInstance().Add(QStringLiteral("navigation"), QStringLiteral("appLaunch"), start, end,
                                               static_cast<int32_t>(end - start));
  RecordLaunchStep(QStringLiteral("AppManager exit EnterRunning"));
}

// Passes on the flag alone; the context keeps the applet that is running.
void AppManager::OnAppletUpdateChecked(const domain::Applet& /*applet*/, bool has_new_version) {
  VT_LOG(Info) << "SendAppletUpdateMessage " << (has_new_version ? "true" : "false");
  service_page_->NotifyCheckForUpdate(has_new_version);
}

// After a close in Running the hooks have already run in OnAppletClosed, and finished_hooks_run_
// makes this call do nothing.
void AppManager::EnterFinished() { RunFinishedHooks(); }

void AppManager::EnterStartFail() { coverer_->ShowFailWidget(failure_, window_); }

// False means that StartFail has already been called, so the caller just returns. It tells a file
// missing from the package from one that is listed but does not load, and each gets its own
// failure record.
bool AppManager::CheckLaunchFile(const QString& path) {
  AppPkgManager& packages = AppPkgManager::GetInstance();
  if (!packages.IsPageInPackage(path.toStdString())) {
    VT_LOG(Error) << "launch file not in the package: " << path;
    StartFail(LaunchFailures::PageNotFound());
    return false;
  }
  // Listed but unreadable: a damaged package, or one sealed for another applet.
  std::string content;
  // The content is read as a test and thrown away; the view loads the file itself later.
  if (!packages.LoadContent(path.toStdString(), &content)) {
    VT_LOG(Error) << "launch file cannot be read: " << path;
    StartFail(LaunchFailures::PackageUnreadable());
    return false;
  }
  return true;
}

void AppManager::ArmLaunchBound() {
  // Boot steps can still come after a failure or after the first page; arming then would time a
  // launch that is already decided.
  if (start_failed_ || first_page_shown_) return;
  const int timeout = VelTorService::GetInstance().GetConfig().GetLaunchTimeout();
  // Starting a running QTimer begins its interval anew, which gives the full time again. A
  // configured 15000 is used as it is; 0 or a negative value takes the default.
  launch_bound_.start(timeout > 0 ? timeout : LaunchFailures::kDefaultLaunchTimeoutMs);
}

void AppManager::OnLaunchBoundExpired() {
  // Does nothing once a page has shown. Otherwise StartFail stops the timer and keeps an earlier
  // failure if there is one.
  if (first_page_shown_) return;
  VT_LOG(Error) << "the launch did not reach its first page in time";
  StartFail(LaunchFailures::LaunchTimedOut());
}

void AppManager::OnFirstPageShown() {
  // The page manager's first-view notice and the web-page boot both lead here; only the first call
  // counts, so later ones send no further dom_ready.
  if (first_page_shown_) return;
  first_page_shown_ = true;
  launch_bound_.stop();
  if (running_ && !start_failed_) SendDomReady();
}

void AppManager::SendDomReady() { AppIpcHandler::SendDomReady(); }

}  // namespace com::quandrel::veltor::manager
