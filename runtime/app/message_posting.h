#pragma once

#include "domain/veltor_bridge_model.h"

namespace com::quandrel::veltor::util {

// Hand a bridge record to a component by calling its slot by name (Qt::AutoConnection): on
// the target's thread the slot runs before the function returns, from another thread the
// call is queued with a copy. A missing target calls nothing; the caller learns neither.
void PostToIpcMessage(const domain::VelTorBridgeModel& model);   // slot "OnAppMessage"
void PostToPageManager(const domain::VelTorBridgeModel& model);  // slot "OnViewMessage"
// These two hand on the record with its event set to its API name (C), when it has one.
void PostToWindow(const domain::VelTorBridgeModel& model);       // slot "OnAppMessage"
void PostToServicePage(const domain::VelTorBridgeModel& model);  // slot "OnServiceMessage"
// A view's own message to the service page, handed on exactly as the view sent it.
void RelayToServicePage(const domain::VelTorBridgeModel& model);  // slot "OnServiceMessage"
void PostH5ToPageManager(const domain::VelTorBridgeModel& model);  // slot "OnH5Message"
void PostToCallbackManager(const domain::VelTorBridgeModel& model);  // slot "OnCustomMessage"

}  // namespace com::quandrel::veltor::util
