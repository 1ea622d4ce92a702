#pragma once

#include <QString>

#include "manager/app_startup_handler.h"

namespace com::quandrel::veltor::manager {

// Clean-up around the applet's run: its temporary files, old crash dumps, the package files
// and preview code it no longer needs.
class AppCleanHandler : public AppStartupHandler {
 public:
  // Crash dumps kept in the data root; older ones (by name) go at start.
  static constexpr int kKeptDumps = 5;

  // Removes all but the last kKeptDumps entries named "*.dmp" of the folder, by name order.
  static void RemoveOldDumps(const QString& folder);

  void OnStart(const StartContext& context) override;
  void OnInit(const StartContext& /*context*/) override {}
  void OnFinished(const StartContext& context) override;
  void OnRunning(const StartContext& /*context*/) override {}
  void OnFileReady(const StartContext& context) override;
};

}  // namespace com::quandrel::veltor::manager
