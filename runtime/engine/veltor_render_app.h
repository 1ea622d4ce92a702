#pragma once

#include <QString>

class QWebEngineProfile;

namespace com::quandrel::veltor::webview {

// What the program puts into every page. The engine runs none of our code inside its
// renderer processes, so these duties are scripts that the profile injects into each
// document before the document's own scripts run.
class VelTorRenderApp {
 public:
  // The page functions of the bridge between page scripts and native code.
  static constexpr const char* kQueryFunction = "VelTorExecuteCommandAsync";
  static constexpr const char* kCancelFunction = "CancelVelTorExecuteCommandAsync";

  // Names of the injected scripts in the profile's script collection.
  static constexpr const char* kStartScriptName = "veltor_start";
  static constexpr const char* kBridgeShimName = "veltor_bridge";

  // The start script: the environment globals the base library reads before it runs.
  static QString StartScriptSource();

  // Injects the start script into the main frame of every document of `profile`.
  static void InstallStartScript(QWebEngineProfile* profile);

  // Injects the bridge shim, the page side of the bridge that defines the two page
  // functions above, into every frame of every document of `profile`, after the start
  // script. The browser-host code that owns the native side of the bridge supplies the
  // source; installing it again replaces the earlier one.
  static void InstallBridgeShim(QWebEngineProfile* profile, const QString& source);
};

}  // namespace com::quandrel::veltor::webview
