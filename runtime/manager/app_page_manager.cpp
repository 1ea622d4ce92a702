#include "manager/app_page_manager.h"

namespace com::quandrel::veltor::manager {

AppPageManager::AppPageManager(QObject* parent, AppWindow* window, QWidget* page_container,
                               api::VeltorOpenApi* open_api)
    : QObject(parent), window_(window), page_container_(page_container), open_api_(open_api) {}

void AppPageManager::InvokeWebApi(const nlohmann::json& /*data*/) {}

void AppPageManager::OnRelaunchNotify(const nlohmann::json& /*data*/) {}

void AppPageManager::PushRouteQueue(const VelTorBridgeModel& /*model*/) {}

void AppPageManager::OnNotify(NotifyFrom /*from*/, NotifyType /*type*/, const QVariant& /*data*/) {}

void AppPageManager::OnViewMessage(const VelTorBridgeModel& /*model*/) {}

void AppPageManager::OnH5Message(const VelTorBridgeModel& /*model*/) {}

}  // namespace com::quandrel::veltor::manager
