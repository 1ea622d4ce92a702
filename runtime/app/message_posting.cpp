#include "app/message_posting.h"

#include <QMetaObject>

#include "app/message_targets.h"

namespace com::quandrel::veltor::util {
namespace {

void Post(MessageTargets::Target target, const char* slot, const domain::VelTorBridgeModel& model) {
  QObject* object = MessageTargets::Instance().Get(target);
  if (object == nullptr) return;
  QMetaObject::invokeMethod(object, slot, Qt::AutoConnection,
                            QArgument<domain::VelTorBridgeModel>("const VelTorBridgeModel&", model));
}

}  // namespace

void PostToIpcMessage(const domain::VelTorBridgeModel& model) {
  Post(MessageTargets::kIpcMessage, "OnAppMessage", model);
}

void PostToPageManager(const domain::VelTorBridgeModel& model) {
  Post(MessageTargets::kPageManager, "OnViewMessage", model);
}

// The window and the service page choose their handling by the record's event, which for a
// module's call is its API name. Records that carry only an event keep it.
void PostToWindow(const domain::VelTorBridgeModel& model) {
  domain::VelTorBridgeModel record = model;
  if (!record.C.isEmpty()) record.event = record.C;
  Post(MessageTargets::kWindow, "OnAppMessage", record);
}

void PostToServicePage(const domain::VelTorBridgeModel& model) {
  domain::VelTorBridgeModel record = model;
  if (!record.C.isEmpty()) record.event = record.C;
  Post(MessageTargets::kServicePage, "OnServiceMessage", record);
}

void RelayToServicePage(const domain::VelTorBridgeModel& model) {
  Post(MessageTargets::kServicePage, "OnServiceMessage", model);
}

void PostH5ToPageManager(const domain::VelTorBridgeModel& model) {
  Post(MessageTargets::kPageManager, "OnH5Message", model);
}

void PostToCallbackManager(const domain::VelTorBridgeModel& model) {
  Post(MessageTargets::kCallbackManager, "OnCustomMessage", model);
}

}  // namespace com::quandrel::veltor::util
