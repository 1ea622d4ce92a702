#pragma once

#include <QObject>
#include <QTimer>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/error_code.h"
#include "domain/applet.h"
#include "domain/base_library.h"
#include "manager/notify_type.h"
#include "manager/start_context.h"
#include "storage/app_offline_package.h"

class QAbstractState;
class QState;
class QStateMachine;

namespace com::quandrel::veltor::api {
class OpenApiLink;
}

namespace com::quandrel::veltor::service {
class VelTorBootConfig;
}

namespace com::quandrel::veltor::manager {

class AppCoverer;
class AppHostProxy;
class AppPreviewWindows;
class AppStartupHandler;
class SpareView;
class WebviewCallbackManager;

// Carries the one applet of this process through its life. Start creates the components of
// the running applet (window, service page, page manager, cover layer, link dispatcher,
// built-in page handler), wires them together and then either only connects the link
// (helper mode) or starts the lifecycle state machine
//   Init -> SchemesReady -> BaseLibraryOK -> ServiceCreated -> ServiceOK -> FileReady
//   -> Running -> Finished, or StartFail from any state before Finished,
// with the start-up handlers hooked into its states. Process-wide, main thread only.
class AppManager : public QObject {
  Q_OBJECT

 public:
  static AppManager& GetInstance();
  static AppWindow* GetWindow() { return GetInstance().window_; }
  static AppServicePage* GetServicePage() { return GetInstance().service_page_; }
  static AppPageManager* GetPageManager() { return GetInstance().page_manager_; }
  static AppIpcMessage* GetIpcMessage() { return GetInstance().ipc_message_; }

  // Once, from the runtime context's start, with its configuration; helper_mode: only the
  // link is served (no lifecycle, no view).
  void Start(const service::VelTorBootConfig& config, bool helper_mode);
  // At exit, after the event loop and before the browser profile goes: deletes the window
  // (and with it every page view), then the service view, then the other components.
  void Teardown();

  // Ends the start: the failure page shows the record.
  void StartFail(const util::ErrorCode& error);
  // Whether the record's name is a row of the shared error table.
  static bool IsKnownError(const util::ErrorCode& error);
  // Whether a failure of the server client ends the start: always for kind 1, for kind 2
  // when listed, for kind 0 unless the applet was taken from the store and it is not listed.
  static bool IsFatalError(util::ExtraErrorType extra_error_type, const util::ErrorCode& error,
                           bool taken_from_store);

  QStateMachine* state_machine() const { return state_machine_.get(); }
  // The names of the active states ("Init", ..., "Running", "Finished", "StartFail").
  QStringList ActiveStates() const;
  const util::ErrorCode& failure() const { return failure_; }
  const StartContext& start_context() const { return start_context_; }

 signals:
  void ToBaselibraryOK();
  void ToSchemesReady();
  void ToFileReady();
  void ToServiceOK();
  void ToServiceCreated();
  void ToRunning();
  void ToFinished();
  void ToStartFail();

 public slots:
  void EnterSchemesReady();
  void EnterBaseLibraryOK();
  void EnterFileReady();
  void EnterRunning();
  void EnterServiceOK();
  void EnterServiceCreated();
  void EnterFinished();
  void EnterStartFail();
  void EnterInit();
  void OnOpenApiFatalError(com::quandrel::veltor::util::ExtraErrorType extra_error_type,
                           const com::quandrel::veltor::util::ErrorCode& error_code);

 private:
  AppManager();
  ~AppManager() override;

  void CreateComponents();
  void ConnectComponents();
  void InstallLink();
  void ConnectIpc();
  void CreateHandlers();
  void RelayServicePageNotify(NotifyType type, const QVariant& data);
  void RelayWindowNotify(NotifyType type, const QVariant& data);
  void RelayPageManagerNotify(NotifyType type, const QVariant& data);
  // The window closed: in Running the finish hooks run now, before the event loop ends.
  void OnAppletClosed();
  // The launch's one bound, from the service page's load to the first page shown, without
  // the time the applet's packages take to arrive (their transfer has a time-out of its own):
  // armed (again, in full) when the service view is made and when the applet's files are
  // there, paused while the service waits for them; at its end the start fails.
  void ArmLaunchBound();
  void OnLaunchBoundExpired();
  // The first page shows: the bound ends, and the host hears "dom_ready" once the applet
  // runs (never before, and never after the start failed).
  void OnFirstPageShown();
  void SendDomReady();
  void RunFinishedHooks();

  // Lifecycle (app_manager_lifecycle.cpp).
  std::unique_ptr<QStateMachine> BuildStateMachine();
  void AddTransition(QState* source, const char* signal, QAbstractState* target);
  bool TakenFromStore() const;
  void DownloadBaseLibrary(const QString& version);
  // A pre-started runtime adopted its applet: a base library request held back for the
  // store's credentials goes out now.
  void OnAppletAdopted();
  void GetAppletInfo();
  void RequestAppletInfo();
  void BootApplet();
  void BootPackagedApplet();
  void BootWebPageApplet();
  // Whether a file the launch starts from lies in the open packages and can be read; when
  // not, the start fails with the reason.
  bool CheckLaunchFile(const QString& path);
  void OnBaseLibraryDownloaded(const domain::BaseLibrary& base_library);
  void OnOfflineBaseLibrary(OfflineCallbackType type, const domain::BaseLibrary& base_library);
  void OnAppletDownloaded(const domain::Applet& applet, bool has_new_version);
  void OnOfflineApplet(OfflineCallbackType type, const domain::Applet& applet);
  void OnAppletUpdateChecked(const domain::Applet& applet, bool has_new_version);
  void EachHandler(void (AppStartupHandler::*hook)(const StartContext&));

  StartContext start_context_;
  std::vector<std::unique_ptr<AppStartupHandler>> handlers_;
  AppWindow* window_ = nullptr;
  AppIpcMessage* ipc_message_ = nullptr;
  WebviewCallbackManager* webview_callback_manager_ = nullptr;
  AppPageManager* page_manager_ = nullptr;
  AppServicePage* service_page_ = nullptr;
  AppCoverer* coverer_ = nullptr;
  std::unique_ptr<QStateMachine> state_machine_;
  api::VeltorOpenApi* open_api_ = nullptr;
  AppOfflinePackage* offline_package_ = nullptr;
  std::shared_ptr<api::OpenApiLink> link_;
  std::unique_ptr<AppHostProxy> host_proxy_;
  // A blank view whose renderer starts while the window is built, for the service view.
  std::unique_ptr<SpareView> spare_view_;
  std::shared_ptr<AppPreviewWindows> preview_windows_;
  bool service_ready_ = false;
  bool applet_ready_ = false;
  bool started_ = false;
  bool finished_hooks_run_ = false;
  bool deferred_base_library_ = false;
  QTimer launch_bound_;
  bool first_page_shown_ = false;
  bool running_ = false;
  bool start_failed_ = false;
  QString deferred_version_;
  util::ErrorCode failure_{QString(), QString(), QString(), QString()};
  QMetaObject::Connection fatal_error_connection_;
  QMetaObject::Connection applet_download_connection_;
  QMetaObject::Connection base_library_download_connection_;
};

}  // namespace com::quandrel::veltor::manager
