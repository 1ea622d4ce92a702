#pragma once

#include <QPointer>

#include "api/open_api_link.h"

namespace com::quandrel::veltor::manager {

class AppServicePage;

// What the server client and the views need of the lifecycle and the link: the host's proxy
// methods (AppProxyManager), one link message (AppIpcManager) and the service page's update
// notice.
class AppOpenApiLink : public api::OpenApiLink {
 public:
  explicit AppOpenApiLink(AppServicePage* service_page);

  bool IsProxyMethod(const QString& method) const override;
  int ProxyMethodTimeoutMs(const QString& method) const override;
  void RequestProxyMethod(const QString& method, const nlohmann::json& params, ProxyCallback callback) override;
  // One-way: no id, no pending call, no time-out.
  void NotifyProxyMethod(const QString& method, const nlohmann::json& params) override;
  void Send(const QString& type, const nlohmann::json& data) override;
  void NotifyUpdateReady() override;

 private:
  QPointer<AppServicePage> service_page_;
};

}  // namespace com::quandrel::veltor::manager
