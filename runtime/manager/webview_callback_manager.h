#pragma once

#include <QObject>

#include "domain/veltor_bridge_model.h"

namespace com::quandrel::veltor::api {
class VeltorOpenApi;
}

namespace com::quandrel::veltor::manager {

// Slots called by name spell the record's parameter "const VelTorBridgeModel&".
using domain::VelTorBridgeModel;

class AppWindow;

// Answers the requests of type "custom" that the built-in pages send through the bridge.
// So far it is the target the bridge posts them to; the built-in pages' work fills it.
class WebviewCallbackManager : public QObject {
  Q_OBJECT

 public:
  WebviewCallbackManager(api::VeltorOpenApi* open_api, AppWindow* window, QObject* parent = nullptr);

 public slots:
  void OnCustomMessage(const VelTorBridgeModel& model);

 private:
  api::VeltorOpenApi* open_api_;
  AppWindow* window_;
};

}  // namespace com::quandrel::veltor::manager
