#pragma once

#include <QObject>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "domain/veltor_bridge_model.h"

namespace com::quandrel::veltor::api {
class VeltorOpenApi;
}

namespace com::quandrel::veltor::domain {
class RouterCallback;
}

namespace com::quandrel::veltor::manager {

// Slots called by name spell the record's parameter "const VelTorBridgeModel&".
using domain::VelTorBridgeModel;

class AppWindow;

// Answers the requests of type "custom" that the built-in pages (feedback, about) and the
// service view's more-menu report send through the bridge, each through its router
// callback's success with a compact JSON text. Each command is served to the view that owns
// it only; any other view is answered Failure(403).
class WebviewCallbackManager : public QObject {
  Q_OBJECT

 public:
  // Pictures above this size are not uploaded.
  static constexpr qint64 kMaxPictureBytes = 10485760;

  WebviewCallbackManager(api::VeltorOpenApi* open_api, AppWindow* window, QObject* parent = nullptr);

 public slots:
  void OnCustomMessage(const VelTorBridgeModel& model);

 public:
  // Whether the view that sent `model` owns its command: the more-menu report belongs to the
  // service view, every other command to the feedback page (a built-in view showing the
  // feedback address).
  static bool IsOwnedBySender(const VelTorBridgeModel& model);

 private:
  void SendFeedback(const VelTorBridgeModel& model);
  void SelectFeedbackImage(const VelTorBridgeModel& model);
  void OnImageChosen(const std::shared_ptr<domain::RouterCallback>& answer, const nlohmann::json& result);
  void GetAboutPageData(const VelTorBridgeModel& model);
  void AnswerAboutPageData(const nlohmann::json& data);
  static nlohmann::json AboutPageLanguage();

  api::VeltorOpenApi* server_client_;
  AppWindow* window_;
  // The about pages waiting for the privacy record; the first record answers them all.
  std::vector<std::shared_ptr<domain::RouterCallback>> about_waiting_;
};

}  // namespace com::quandrel::veltor::manager
