#pragma once

#include "apis/network_requests.h"

namespace com::quandrel::veltor::service {

// Hands the network module's HTTP tasks to the process's request service. Install puts the
// one instance into the modules' seams and the applet's domain lists into the service's
// redirect check; it holds nothing and leaves the seams when the process ends.
class NetworkServicesLink : public NetworkRequests {
 public:
  static void Install();
  ~NetworkServicesLink() override;

  void Request(const nlohmann::json& args, const QString& group_id, Callbacks callbacks) override;
  void TaskAbort(const nlohmann::json& args) override;
  void Download(const nlohmann::json& args, const domain::Applet& applet, Callbacks callbacks) override;
  void Upload(const nlohmann::json& args, Callbacks callbacks) override;
  util::ApiResult GetNetworkType(const nlohmann::json& args) override;
};

}  // namespace com::quandrel::veltor::service
