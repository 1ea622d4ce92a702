/*
 * Posts each "authorize" request to the window and sends no answer itself; the request carries the
 * callbacks for a later one.
 */
#include "apis/authorize_module.h"

#include "app/message_posting.h"

namespace com::quandrel::veltor::service {

QStringList AuthorizeModule::GetApis() const { return {QStringLiteral("authorize")}; }

void AuthorizeModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  if (request.C != QLatin1String("authorize")) return;
  util::PostToWindow(request);
}

}  // namespace com::quandrel::veltor::service
