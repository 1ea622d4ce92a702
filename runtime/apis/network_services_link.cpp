#include "apis/network_services_link.h"

#include <utility>

#include "apis/api_seams.h"
#include "apis/network_module.h"
#include "service/redirect_guard.h"
#include "service/request_service.h"

namespace com::quandrel::veltor::service {

void NetworkServicesLink::Install() {
  // The seams first, so that they outlive the link, which takes itself out at exit.
  ApiSeams& seams = ApiSeams::Get();
  static NetworkServicesLink link;
  seams.network = &link;
  // Every host a task is redirected to passes the lists its first host passed.
  RedirectGuard::SetAddressCheck(
      [](const QUrl& url) { return NetworkModule::DomainCheck(url.toString(QUrl::FullyEncoded)); });
}

NetworkServicesLink::~NetworkServicesLink() {
  if (ApiSeams::Get().network == this) ApiSeams::Get().network = nullptr;
}

void NetworkServicesLink::Request(const nlohmann::json& args, const QString& group_id, Callbacks callbacks) {
  RequestService::GetInstance().Request(args, group_id, std::move(callbacks));
}

void NetworkServicesLink::TaskAbort(const nlohmann::json& args) { RequestService::GetInstance().TaskAbort(args); }

void NetworkServicesLink::Download(const nlohmann::json& args, const domain::Applet& applet, Callbacks callbacks) {
  RequestService::GetInstance().Download(args, applet, std::move(callbacks));
}

void NetworkServicesLink::Upload(const nlohmann::json& args, Callbacks callbacks) {
  RequestService::GetInstance().Upload(args, std::move(callbacks));
}

util::ApiResult NetworkServicesLink::GetNetworkType(const nlohmann::json& args) {
  return RequestService::GetInstance().GetNetworkType(args);
}

}  // namespace com::quandrel::veltor::service
