#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// The navigation APIs. The five route calls go, marked as router messages, through the
// service page to the page manager's route queue, which answers them; "pageContainerState"
// goes to the page manager unanswered; "loadJsFiles" answers the texts of package scripts
// on the synchronous road.
class RouterModule : public ApiModule {
 public:
  explicit RouterModule(std::shared_ptr<domain::PageModel> page);
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;

 private:
  static void LoadJsFiles(const domain::VelTorBridgeModel& request, nlohmann::json* sync_result);

  QStringList apis_;
};

}  // namespace com::quandrel::veltor::service
