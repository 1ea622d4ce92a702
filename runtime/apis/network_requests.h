#pragma once

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/api_callbacks.h"
#include "domain/api_result.h"
#include "domain/applet.h"

namespace com::quandrel::veltor::service {

// The HTTP tasks the network module hands its calls to, once they passed the applet's domain
// lists. The network services implement it; each task answers later through the callbacks.
class NetworkRequests {
 public:
  using Callbacks = std::shared_ptr<util::ApiCallbacks>;

  virtual ~NetworkRequests() = default;
  // group_id: the applet's "groupId", the key of its pinned certificates.
  virtual void Request(const nlohmann::json& args, const QString& group_id, Callbacks callbacks) = 0;
  // Aborts the task named by "taskId"; the task answers its own call.
  virtual void TaskAbort(const nlohmann::json& args) = 0;
  virtual void Download(const nlohmann::json& args, const domain::Applet& applet, Callbacks callbacks) = 0;
  virtual void Upload(const nlohmann::json& args, Callbacks callbacks) = 0;
  virtual util::ApiResult GetNetworkType(const nlohmann::json& args) = 0;
};

}  // namespace com::quandrel::veltor::service
