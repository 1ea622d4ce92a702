#pragma once

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/veltor_bridge_model.h"
#include "webview/api_dispatcher.h"

namespace com::quandrel::veltor::webview {

// Where a call's answer goes: applet views (service view and pages) or web-page views.
inline constexpr const char kTargetApplet[] = "__applet__";
inline constexpr const char kTargetWebview[] = "__webview__";

// One step of a view's command chain: carries a script call into the view's API registry.
class Command {
 public:
  explicit Command(std::shared_ptr<ApiDispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}
  virtual ~Command() = default;

  std::shared_ptr<ApiDispatcher> GetApiDispatcher() const { return dispatcher_; }
  // `result`: the synchronous road's answer slot, null on the asynchronous road.
  virtual void Execute(const QString& target, domain::VelTorBridgeModel& record, nlohmann::json* result) = 0;

 protected:
  std::shared_ptr<ApiDispatcher> dispatcher_;
};

}  // namespace com::quandrel::veltor::webview
