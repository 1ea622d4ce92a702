/*
 * Hands each socket call to the process-wide WebsocketService and passes the result it returns
 * straight to Answer. The module keeps no socket state of its own, so a later send or close relies
 * on what the service holds.
 */
#include "apis/web_socket_module.h"

#include "app/veltor_service.h"
#include "service/websocket_service.h"

namespace com::quandrel::veltor::service {

QStringList WebSocketModule::GetApis() const {
  return {QStringLiteral("createSocketTask"), QStringLiteral("closeSocket"), QStringLiteral("sendSocketMessage")};
}

void WebSocketModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  const nlohmann::json params = Params(request);
  // A copy: the service keeps the applet's record with each socket it opens.
  const domain::Applet applet = VelTorService::GetInstance().applet_;
  WebsocketService& sockets = WebsocketService::GetInstance();
  const QString& name = request.C;
  // The names match those in GetApis; one added there also needs a branch here, since an unmatched
  // name falls through without an answer.
  if (name == QLatin1String("createSocketTask")) {
    Answer(request, sockets.CreateSocketTask(applet, name, params));
  } else if (name == QLatin1String("closeSocket")) {
    Answer(request, sockets.CloseSocket(applet, name, params));
  } else if (name == QLatin1String("sendSocketMessage")) {
    Answer(request, sockets.SendSocketMessage(applet, name, params));
  }
}

}  // namespace com::quandrel::veltor::service
