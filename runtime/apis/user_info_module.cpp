/*
 * Turns each user-information call into one request to the host and answers when the host replies.
 * Invoke only copies the call and hands it to the main thread; there Ask picks the host's method,
 * and the callback answers from its own copy of the request.
 */
#include "apis/user_info_module.h"

#include "apis/api_seams.h"
#include "apis/host_proxy.h"
#include "app/invoke_on_main_thread.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

QStringList UserInfoModule::GetApis() const {
  return {QStringLiteral("operateVCData"), QStringLiteral("getUserProfile")};
}

QHash<QString, QString> UserInfoModule::GetScopes() const {
  return {{QStringLiteral("operateVCData"), QStringLiteral("scope.userInfo")},
          {QStringLiteral("getUserProfile"), QStringLiteral("scope.userInfo")}};
}

void UserInfoModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  // The host is asked after the dispatch has returned; the copy keeps the callbacks.
  util::InvokeOnMainThread(
      [name = request.C, params = Params(request), copy = request] { Ask(name, params, copy); });
}

void UserInfoModule::Ask(const QString& name, const nlohmann::json& params,
                         const domain::VelTorBridgeModel& request) {
  QString method;
  if (name == QLatin1String("operateVCData")) {
    const nlohmann::json data = util::JsonUtil::GetValue(params, "data");
    // The wanted request is nested: data.api_name must be "webapi_getuserinfo", and any other
    // value or a missing one ends here without an answer.
    if (util::JsonUtil::GetValue(data, "api_name") != "webapi_getuserinfo") return;
    method = QStringLiteral("get_user_info");
  } else if (name == QLatin1String("getUserProfile")) {
    method = QStringLiteral("get_user_profile");
  } else {
    return;
  }
  HostProxy* proxy = ApiSeams::Get().host_proxy;
  if (proxy == nullptr) return Fail(request, QStringLiteral("host link unavailable"));
  // The host gets an empty object, not the script's parameters. The request is captured by value
  // because the reply can come after Ask has returned.
  proxy->RequestProxyMethod(method, nlohmann::json::object(), [request](bool timed_out, const nlohmann::json& data) {
    if (timed_out) return Fail(request, QStringLiteral("timeout"));
    Answer(request, util::ApiResult::Success(data));
  });
}

}  // namespace com::quandrel::veltor::service
