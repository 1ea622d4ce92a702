#include "manager/webview_callback_manager.h"

namespace com::quandrel::veltor::manager {

WebviewCallbackManager::WebviewCallbackManager(api::VeltorOpenApi* open_api, AppWindow* window, QObject* parent)
    : QObject(parent), open_api_(open_api), window_(window) {}

void WebviewCallbackManager::OnCustomMessage(const VelTorBridgeModel& /*model*/) {}

}  // namespace com::quandrel::veltor::manager
