#pragma once

#include "manager/app_startup_handler.h"

namespace com::quandrel::veltor::manager {

// The pinned certificates of the applet's group, once it runs: an applet that does not ask
// for pinning stores an empty list for its group; one that does fetches the group's list
// from the server, and a failed fetch leaves the group refused.
class AppDomainCrtHandler : public AppStartupHandler {
 public:
  void OnStart(const StartContext& /*context*/) override {}
  void OnInit(const StartContext& /*context*/) override {}
  void OnFinished(const StartContext& /*context*/) override {}
  void OnRunning(const StartContext& context) override;
  void OnFileReady(const StartContext& /*context*/) override {}
};

}  // namespace com::quandrel::veltor::manager
