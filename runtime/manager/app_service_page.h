#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "app/error_code.h"
#include "domain/veltor_bridge_model.h"
#include "manager/notify_type.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::api {
class VeltorOpenApi;
}

namespace com::quandrel::veltor::manager {

// Slots called by name spell the record's parameter "const VelTorBridgeModel&".
using domain::VelTorBridgeModel;

class AppWindow;
class SpareView;

// The hidden service view in which the applet's logic runs: it loads the base library's
// service page, then the applet's scripts. The service page gives it the launch options,
// runs scripts in it, delivers events to it, and routes what comes out of it (and what the
// API modules post to it) to the page manager, the window, the lifecycle and the link. In a
// pre-started runtime it adopts the applet that "launch_applet" names. Main thread only.
class AppServicePage : public QObject {
  Q_OBJECT

 public:
  AppServicePage(QObject* parent, api::VeltorOpenApi* open_api, AppWindow* window);
  ~AppServicePage() override;

  // Creates the kind-0 view (recreate: a new one in place of the current one, loading the
  // applet's own service page); without recreate, nothing when a view exists.
  void CreateServiceWebview(bool recreate);
  // A blank view made ahead that CreateServiceWebview takes when it is ready (null: none).
  void SetSpareView(SpareView* spare) { spare_view_ = spare; }
  // Makes view the service view (a web-page applet's entry view); the previous view goes.
  void SetServiceWebview(webview::VelTorWebView* view);
  webview::VelTorWebView* service_view() const { return service_view_.data(); }
  // Deletes the service view now (at exit, before the browser profile goes).
  void DeleteServiceWebview();

  // window._launchOption and window.__ext_user_info in the service view.
  void InjectLaunchOption();
  // "onCheckForUpdate" {"hasUpdate"} and "onUpdateReady" {}: at once once the service has
  // started, else once, right after it starts.
  void NotifyCheckForUpdate(bool has_update);
  void NotifyUpdateReady();
  // "launch_applet" in a pre-started runtime: adopt the applet it names.
  void PendingStart(const nlohmann::json& data);
  // "custom_event" from the host: its "params" reach the service as "onCustomEvent".
  void OnCustomEvent(const nlohmann::json& data);

  // The launch options of the start parameters (tests read them without a view).
  static QString LaunchOptionScript();
  static QString UserInfoScript();
  // "a=1&b=&c" -> {"a":"1","b":""}; null when no part has exactly one "=".
  static nlohmann::json QueryOf(const QString& start_params);

 signals:
  void ServiceCreated();
  // A pre-started runtime took over the applet "launch_applet" named, with its credentials.
  void AppletAdopted();
  void ServiceStarted();
  // The applet cannot start from what its service handed over (its app.json).
  void LaunchFailed(const com::quandrel::veltor::util::ErrorCode& error);
  void OnShowMapFinish(const QString& data);
  void OnVideoInfoFinish(const QString& video_info);
  void OnInsertNativeMapFinish();
  void RouteMessage(const com::quandrel::veltor::domain::VelTorBridgeModel& model);
  void NotifyOther(com::quandrel::veltor::manager::NotifyType type, const QVariant& data);

 public slots:
  void ExecuteJavascript(const QString& code);
  void CallServiceSubscribeHandler(const QString& event_name, const QString& params, int64_t webview_id);
  void OnServiceMessage(const VelTorBridgeModel& event);
  void OnWidgetEvent(const QString& route_type, const QString& url, const QString& query, const QString& opentype,
                     int callback_id);
  void OnWidgetEvent(const QString& route_type, const QString& url, const QString& query, const QString& opentype);
  void OnNotify(com::quandrel::veltor::manager::NotifyFrom from, com::quandrel::veltor::manager::NotifyType type,
                const QVariant& data);

 private:
  void OnServiceViewLoaded();
  // A pre-started runtime that took its applet goes over to the applet's own browser profile.
  void MoveToAppletProfile();
  void OnServiceViewEvent(const domain::VelTorBridgeModel& event);
  void RouteRecord(const domain::VelTorBridgeModel& event, const nlohmann::json& params);
  void OnDataByJavascript(const nlohmann::json& params);
  void NavigateToMiniProgram(const domain::VelTorBridgeModel& event, nlohmann::json params);
  void SendHostCall(const char* type, const char* log_text, const domain::VelTorBridgeModel& event);
  // Delivers the event now when the service has started, else once when it starts.
  void NotifyWhenStarted(const QString& event, const QString& params);

  QPointer<webview::VelTorWebView> service_view_;
  SpareView* spare_view_ = nullptr;
  bool view_loaded_ = false;
  bool service_started_ = false;
  // A pre-started runtime has adopted its applet: the view's load, whenever it comes,
  // completes the launch.
  bool adopted_ = false;
  api::VeltorOpenApi* open_api_;
  AppWindow* window_;
};

}  // namespace com::quandrel::veltor::manager
