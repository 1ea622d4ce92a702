/*
 * Creates the debugging helpers the boot configuration asks for during OnInit and sets up the
 * developer-tools one in OnRunning. A helper that was not asked for stays a null pointer, which
 * later steps and users of the getters must check.
 */
#include "manager/app_debug_handler.h"

#include "app/veltor_service.h"
#include "manager/app_window.h"
#include "webview/app_webview_debugger.h"
#include "webview/app_widget_debugger.h"

namespace com::quandrel::veltor::manager {

AppDebugHandler::AppDebugHandler() = default;

// Defined here because the header only forward-declares the debugger types, and unique_ptr needs
// the complete type to delete its object.
AppDebugHandler::~AppDebugHandler() = default;

void AppDebugHandler::OnInit(const StartContext& context) {
  service::VelTorBootConfig& config = service::VelTorService::GetInstance().GetConfig();
  const QString widget_port = config.GetWidgetDebugPort();
  if (!widget_port.isEmpty()) widget_debugger_ = std::make_unique<AppWidgetDebugger>(widget_port);
  if (config.GetRemoteDebug().isEmpty()) return;
  webview_debugger_ = std::make_unique<AppWebviewDebugger>(config.GetRemoteDebugPort());
  // Without a window the debugger still exists and is set up in OnRunning; it just gets no show or
  // close signals.
  if (context.window == nullptr) return;
  QObject::connect(context.window, &AppWindow::ShowWebviewDebug, webview_debugger_.get(), &AppWebviewDebugger::OnShow);
  QObject::connect(context.window, &AppWindow::CloseWebviewDebug, webview_debugger_.get(),
                   &AppWebviewDebugger::OnClose);
}

void AppDebugHandler::OnRunning(const StartContext& /*context*/) {
  if (webview_debugger_) webview_debugger_->Setup();
}

}  // namespace com::quandrel::veltor::manager
