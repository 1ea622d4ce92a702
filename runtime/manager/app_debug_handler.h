#pragma once

#include <memory>

#include "manager/app_startup_handler.h"

namespace com::quandrel::veltor::manager {

class AppWebviewDebugger;
class AppWidgetDebugger;

// Inspection in debug runs: the widget-inspection server when a port is set for it, and the
// developer-tools window when debugging is switched on. Both live until the manager's
// teardown, before the browser profile goes.
class AppDebugHandler : public AppStartupHandler {
 public:
  AppDebugHandler();
  ~AppDebugHandler() override;

  void OnStart(const StartContext& /*context*/) override {}
  void OnInit(const StartContext& context) override;
  void OnFinished(const StartContext& /*context*/) override {}
  void OnRunning(const StartContext& context) override;
  void OnFileReady(const StartContext& /*context*/) override {}

  AppWidgetDebugger* widget_debugger() const { return widget_debugger_.get(); }
  AppWebviewDebugger* webview_debugger() const { return webview_debugger_.get(); }

 private:
  std::unique_ptr<AppWidgetDebugger> widget_debugger_;
  std::unique_ptr<AppWebviewDebugger> webview_debugger_;
};

}  // namespace com::quandrel::veltor::manager
