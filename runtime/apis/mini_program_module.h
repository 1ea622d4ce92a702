#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// Navigation between applets. Opening another applet and leaving this one go to the service
// page, which checks the target and tells the host; the module then answers "{}", so a
// refusal the service page answers first reaches the script as the call's answer.
class MiniProgramModule : public ApiModule {
 public:
  explicit MiniProgramModule(std::shared_ptr<domain::PageModel> page);
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;

 private:
  QStringList apis_;
};

}  // namespace com::quandrel::veltor::service
