/*
 * Ties the process's IPC link to the message dispatcher at start and offers the later "dom_ready"
 * message as a separate call.
 */
#include "manager/app_ipc_handler.h"

#include "api/launch_query_params.h"
#include "app/veltor_service.h"
#include "ipc_message_types.h"
#include "manager/app_ipc_manager.h"
#include "manager/app_ipc_message.h"

namespace com::quandrel::veltor::manager {

void AppIpcHandler::ConnectLink(AppIpcMessage* dispatcher) {
  AppIpcManager& link = AppIpcManager::Instance();
  // Must precede ConnectToWrapper: a connection that fails at once emits "shutdown", which would
  // otherwise reach no listener.
  QObject::connect(&link, &AppIpcManager::IpcMessage, dispatcher, &AppIpcMessage::OnIpcMessage);
  link.ConnectToWrapper(service::VelTorService::GetInstance().GetConfig().sock_.toStdString(),
                        api::MakeIpcInitData());
}

void AppIpcHandler::OnStart(const StartContext& context) { ConnectLink(context.ipc_message); }

void AppIpcHandler::SendDomReady() {
  AppIpcManager::Instance().Send(platform::kIpcMessageDomReady, nlohmann::json{{"callbackid", 0}}, 0);
}

}  // namespace com::quandrel::veltor::manager
