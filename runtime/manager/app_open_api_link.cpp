#include "manager/app_open_api_link.h"

#include "manager/app_ipc_manager.h"
#include "manager/app_proxy_manager.h"
#include "manager/app_service_page.h"

namespace com::quandrel::veltor::manager {

AppOpenApiLink::AppOpenApiLink(AppServicePage* service_page) : service_page_(service_page) {}

bool AppOpenApiLink::IsProxyMethod(const QString& method) const {
  return AppProxyManager::Instance().IsProxyMethod(method.toStdString());
}

int AppOpenApiLink::ProxyMethodTimeoutMs(const QString& method) const {
  return AppProxyManager::Instance().TimeoutMs(method.toStdString());
}

void AppOpenApiLink::RequestProxyMethod(const QString& method, const nlohmann::json& params,
                                        ProxyCallback callback) {
  AppProxyManager::Instance().RequestProxyMethod(method.toStdString(), params,
                                                 [callback](nlohmann::json data) { callback(data); });
}

void AppOpenApiLink::NotifyProxyMethod(const QString& method, const nlohmann::json& params) {
  AppProxyManager::Instance().NotifyProxyMethod(method.toStdString(), params);
}

void AppOpenApiLink::Send(const QString& type, const nlohmann::json& data) {
  AppIpcManager::Instance().Send(type.toStdString(), data, 0);
}

void AppOpenApiLink::NotifyUpdateReady() {
  if (service_page_) service_page_->NotifyUpdateReady();
}

}  // namespace com::quandrel::veltor::manager
