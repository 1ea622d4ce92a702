/*
 * Hands the outcome of the applet's domain certificate lookup to DomainCrtService when the run
 * reaches OnRunning. An applet that needs no certificates, or a missing open API, is settled at
 * once; otherwise a request is sent and its answering signal is passed on.
 */
#include "manager/app_domain_crt_handler.h"

#include <memory>

#include "api/veltor_open_api.h"
#include "app/veltor_service.h"
#include "service/domain_crt_service.h"

namespace com::quandrel::veltor::manager {

using service::DomainCrtService;

void AppDomainCrtHandler::OnRunning(const StartContext& context) {
  const domain::Applet& applet = service::VelTorService::GetInstance().applet_;
  DomainCrtService& crts = DomainCrtService::GetInstance();
  // Not needing certificates counts as success with an empty list, so the service is told about
  // this case too.
  if (!applet.needCrt) {
    crts.OnGetDomainCrtDone(applet.groupId, {});
    return;
  }
  if (context.open_api == nullptr) {
    crts.OnGetDomainCrtFailed(applet.groupId);
    return;
  }
  // One answer, success or failure, ends both connections.
  auto done = std::make_shared<QMetaObject::Connection>();
  // The handles are shared because each lambda is stored before connect returns the handle it must
  // later cut, and each also needs the other's. Captured by value, they would still be empty
  // connections.
  auto failed = std::make_shared<QMetaObject::Connection>();
  *done = QObject::connect(context.open_api, &api::VeltorOpenApi::GetDomainCrtDone, &crts,
                           [done, failed](const QString& group_id, const api::DomainCrtList& list) {
                             QObject::disconnect(*done);
                             QObject::disconnect(*failed);
                             DomainCrtService::GetInstance().OnGetDomainCrtDone(group_id, list);
                           });
  *failed = QObject::connect(context.open_api, &api::VeltorOpenApi::GetDomainCrtFailed, &crts,
                             [done, failed](const QString& group_id) {
                               QObject::disconnect(*done);
                               QObject::disconnect(*failed);
                               DomainCrtService::GetInstance().OnGetDomainCrtFailed(group_id);
                             });
  // Sent last, so that even an answer emitted during this call finds both connections in place.
  context.open_api->GetDomainCrt(applet.groupId);
}

}  // namespace com::quandrel::veltor::manager
