#pragma once

#include "manager/app_startup_handler.h"

namespace com::quandrel::veltor::manager {

// The link to the SDK library, connected at start. Its "dom_ready" is the applet manager's to
// send: once the applet runs and its first page shows, never for a start that failed.
class AppIpcHandler : public AppStartupHandler {
 public:
  // Hands every received message to the dispatcher, then connects to the socket of the
  // start parameters with the "init" data (the helper-mode start does the same).
  static void ConnectLink(AppIpcMessage* dispatcher);
  static void SendDomReady();

  void OnStart(const StartContext& context) override;
  void OnInit(const StartContext& /*context*/) override {}
  void OnFinished(const StartContext& /*context*/) override {}
  void OnRunning(const StartContext& /*context*/) override {}
  void OnFileReady(const StartContext& /*context*/) override {}
};

}  // namespace com::quandrel::veltor::manager
