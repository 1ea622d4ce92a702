#pragma once

#include "apis/api_module.h"

namespace com::quandrel::veltor::service {

// The window's chrome and dialogs: tab bar, navigation bar, page scroll, toast, loading,
// modal, action sheet, menu and home buttons. Each request goes to the window (or, for four
// names, to the service page) with a direct call; then the module reports success, except
// for the two dialogs, which answer when the user closes them. The handling runs first, so
// an answer it gives reaches the script before the module's.
class UiModule : public ApiModule {
 public:
  explicit UiModule(std::shared_ptr<domain::PageModel> page);
  QStringList GetApis() const override;
  void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) override;

 private:
  QStringList apis_;
};

}  // namespace com::quandrel::veltor::service
