#pragma once

#include <QObject>
#include <nlohmann/json.hpp>
#include <string>

#include "domain/veltor_bridge_model.h"

namespace com::quandrel::veltor::api {
class VeltorOpenApi;
}

namespace com::quandrel::veltor::manager {

// Slots called by name spell the record's parameter "const VelTorBridgeModel&".
using domain::VelTorBridgeModel;

class AppPageManager;
class AppServicePage;
class AppWindow;

// Turns every message the SDK library sends over the link into an action of the runtime: a
// window command, a page or service-page operation, the answer of a host call, or a query it
// answers itself. Messages are handled at a later pass of the main loop, never inside the
// socket's handler. Keys missing or of another type take their defaults; types it does not
// know are ignored. Main thread only.
class AppIpcMessage : public QObject {
  Q_OBJECT

 public:
  AppIpcMessage(AppWindow* window, AppPageManager* page_manager, AppServicePage* service_page,
                api::VeltorOpenApi* open_api, QObject* parent = nullptr);

  // Runs the handler of the type at once.
  void Dispatch(const std::string& type, const nlohmann::json& data);

 public slots:
  // A web-page script's answer to the host's "invoke_web_api": sent on as
  // "success_callback_web_api".
  void OnAppMessage(const VelTorBridgeModel& event);
  void OnIpcMessage(const std::string& type, const nlohmann::json& data);

 private:
  using Handler = void (AppIpcMessage::*)(const std::string& type, const nlohmann::json& data);
  struct Route {
    const char* type;
    Handler handler;
  };
  static const Route kRoutes[];

  void OnShutdown(const std::string& type, const nlohmann::json& data);
  void OnWindowCommand(const std::string& type, const nlohmann::json& data);
  void OnPageCommand(const std::string& type, const nlohmann::json& data);
  void OnServiceCommand(const std::string& type, const nlohmann::json& data);
  void OnProxyAnswer(const std::string& type, const nlohmann::json& data);
  void OnMoreButton(const std::string& type, const nlohmann::json& data);
  void OnSetLogLevel(const std::string& type, const nlohmann::json& data);
  void OnCallAppletEvent(const std::string& type, const nlohmann::json& data);
  void OnAppletInfo(const std::string& type, const nlohmann::json& data);
  void OnPerformanceRecord(const std::string& type, const nlohmann::json& data);
  void OnSearchApp(const std::string& type, const nlohmann::json& data);
  void OnAppletBindList(const std::string& type, const nlohmann::json& data);
  void OnIgnored(const std::string& type, const nlohmann::json& data);
  void OnHostAnswer(const std::string& type, const nlohmann::json& data);

  AppWindow* window_;
  AppPageManager* page_manager_;
  AppServicePage* service_page_;
  api::VeltorOpenApi* open_api_;
};

}  // namespace com::quandrel::veltor::manager
