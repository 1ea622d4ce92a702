#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// The one module of web-page views: "invokeMiniProgramAPI" runs the inner API its "name"
// selects (storage, requests inside the applet's domain lists, an image pick, documents and
// local images of the applet's own files, information about the applet and the device,
// navigation and page commands), and "webapicallback" carries a web page's answer to a host
// call back over the link.
class JssdkModule : public ApiModule {
 public:
  using ApiModule::ApiModule;
  bool IsWebModule() const override { return true; }
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;

 private:
  void RunInner(domain::VelTorBridgeModel& request, const QString& name, const nlohmann::json& params);
  // A fresh record for the service page or the page manager, with the call's callbacks and
  // page, carrying the call's "arg" as its parameters.
  static domain::VelTorBridgeModel NewRecord(const domain::VelTorBridgeModel& request, const nlohmann::json& params);
  static util::ApiResult AppletInfo();
  // Reads only "velfile://" paths of regular files in usr, tmp or store that hold images.
  static util::ApiResult LocalImageData(const nlohmann::json& params);
};

}  // namespace com::quandrel::veltor::service
