#include "apis/socket_module.h"

#include <QEventLoop>
#include <memory>
#include <utility>

#include "app/invoke_on_main_thread.h"
#include "domain/api_callbacks.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/socket_service.h"

namespace com::quandrel::veltor::service {

namespace {

// What the bind task and its waiting caller share. The task may outlive the wait (when the
// application quits the nested loop first), so it reaches the loop only while it is set.
struct BindWait {
  util::ApiResult result;
  QEventLoop* loop = nullptr;
  bool done = false;
};

}  // namespace

QStringList SocketModule::GetApis() const {
  return {QStringLiteral("createUDPSocket"), QStringLiteral("bindUDPPort"),     QStringLiteral("sendUDPMessage"),
          QStringLiteral("closeUDPSocket"),  QStringLiteral("createTCPSocket"), QStringLiteral("connectTCPSocket"),
          QStringLiteral("sendTCPMessage"),  QStringLiteral("closeTCPSocket")};
}

void SocketModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) {
  const nlohmann::json params = Params(request);
  const QString name = request.C;
  VT_LOG(Debug).noquote() << "SocketModule invoke event:" + name + ",params:" + util::JsonUtil::Dump(params);
  if (name == QLatin1String("bindUDPPort") && sync_result != nullptr) {
    BindAndWait(params, sync_result);
    return;
  }
  // The task owns the call's callbacks until it has run; it answers once.
  auto callbacks = request.callbacks;
  util::InvokeOnMainThread([name, params, callbacks] {
    const util::ApiResult result = RunTask(name, params);
    if (callbacks) util::ApiCallbacks::Invoke(result, std::move(*callbacks));
  });
}

void SocketModule::BindAndWait(const nlohmann::json& params, nlohmann::json* sync_result) {
  auto wait = std::make_shared<BindWait>();
  QEventLoop loop;
  wait->loop = &loop;
  util::InvokeOnMainThread([wait, params] {
    wait->result = SocketService::GetInstance().BindUDPSocket(params);
    wait->done = true;
    if (wait->loop != nullptr) wait->loop->quit();
  });
  // Other main-thread work, script calls included, goes on inside the loop.
  if (!wait->done) loop.exec();
  wait->loop = nullptr;
  if (wait->done) wait->result.CopyData(sync_result);
}

util::ApiResult SocketModule::RunTask(const QString& name, const nlohmann::json& params) {
  SocketService& sockets = SocketService::GetInstance();
  if (name == QLatin1String("createUDPSocket")) return sockets.CreateUDPSocket(params);
  if (name == QLatin1String("bindUDPPort")) return sockets.BindUDPSocket(params);
  if (name == QLatin1String("sendUDPMessage")) return sockets.SendUDPMessage(params);
  if (name == QLatin1String("closeUDPSocket")) return sockets.CloseUDPSocket(params);
  if (name == QLatin1String("createTCPSocket")) return sockets.CreateTCPSocket(params);
  if (name == QLatin1String("connectTCPSocket")) return sockets.ConnectTCPSocket(params);
  if (name == QLatin1String("sendTCPMessage")) return sockets.SendTCPMessage(params);
  if (name == QLatin1String("closeTCPSocket")) return sockets.CloseTCPSocket(params);
  return util::JsonUtil::MakeErrMsg(QStringLiteral("unknown api"));
}

}  // namespace com::quandrel::veltor::service
