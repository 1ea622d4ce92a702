/*
 * Turns an event and its JSON payload into a call, by name, of a slot on the service page.
 */
#include "service/publish_service_event.h"

#include <QMetaObject>
#include <cstdint>

#include "app/message_targets.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

void PublishServiceEvent(const QString& event, const nlohmann::json& payload) {
  // Queued calls from other threads copy the id through its meta type.
  static const int kIdType = qRegisterMetaType<int64_t>("int64_t");
  Q_UNUSED(kIdType);
  QObject* page = util::MessageTargets::Instance().Get(util::MessageTargets::kServicePage);
  if (page == nullptr) return;
  const QString json = util::JsonUtil::Dump(payload);
  // The slot is found by its name and these type names at run time, so a change to its signature
  // compiles and then fails here.
  QMetaObject::invokeMethod(page, "CallServiceSubscribeHandler", Qt::AutoConnection,
                            QArgument<QString>("const QString&", event), QArgument<QString>("const QString&", json),
                            QArgument<int64_t>("int64_t", 0));
}

}  // namespace com::quandrel::veltor::service
