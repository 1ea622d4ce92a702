#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <nlohmann/json.hpp>

#include "domain/veltor_bridge_model.h"
#include "manager/notify_type.h"

class QWidget;

namespace com::quandrel::veltor::api {
class VeltorOpenApi;
}

namespace com::quandrel::veltor::webview {
class VelTorWebView;
}

namespace com::quandrel::veltor::manager {

// Slots called by name spell the record's parameter "const VelTorBridgeModel&".
using domain::VelTorBridgeModel;

class AppWindow;

// The applet's pages: the page stack, the route queue and the page views. So far it holds
// what the lifecycle and the link call on it; the page work fills the operations.
class AppPageManager : public QObject {
  Q_OBJECT

 public:
  AppPageManager(QObject* parent, AppWindow* window, QWidget* page_container, api::VeltorOpenApi* open_api);

  // The page on top of the stack; null while there is none.
  webview::VelTorWebView* GetTopPage() const { return nullptr; }
  // Host requests of the link.
  void InvokeWebApi(const nlohmann::json& data);
  void OnRelaunchNotify(const nlohmann::json& data);

 signals:
  void NotifyOther(com::quandrel::veltor::manager::NotifyType type, const QVariant& data);
  void OnShowMapFinish(const QString& data);
  void OnVideoInfoFinish(const QString& video_info);
  void OnInsertNativeMapFinish();

 public slots:
  void PushRouteQueue(const VelTorBridgeModel& model);
  void OnNotify(com::quandrel::veltor::manager::NotifyFrom from, com::quandrel::veltor::manager::NotifyType type,
                const QVariant& data);
  void OnViewMessage(const VelTorBridgeModel& model);
  void OnH5Message(const VelTorBridgeModel& model);

 private:
  AppWindow* window_;
  QWidget* page_container_;
  api::VeltorOpenApi* open_api_;
};

}  // namespace com::quandrel::veltor::manager
