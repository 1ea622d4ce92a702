#pragma once

namespace com::quandrel::veltor::webview {

// What every engine process shares: telling the process types apart and the program's
// own URL schemes.
class VelTorApp {
 public:
  enum ProcessType { kBrowserProcess = 0, kRendererProcess = 1, kOtherProcess = 3 };

  static constexpr const char* kProcessType = "type";

  // Applet files seen by scripts ("velfile://usr/...").
  static constexpr const char* kFileScheme = "velfile";
  // Native requests from pages ("velrequest://readzipentry?...").
  static constexpr const char* kRequestScheme = "velrequest";
  // Applet and package pages: "velapp://local" followed by the absolute local path.
  static constexpr const char* kPageScheme = "velapp";
  // Web-page applet content under its origin host: "velh5://<host>/<path>".
  static constexpr const char* kWebPageScheme = "velh5";

  // The switch "type" decides: absent is the browser process, exactly "renderer" a
  // renderer, any other value (also an empty one) some other subprocess. Switches end
  // at a lone "--", as on the engine's own command line.
  static ProcessType GetProcessType(int argc, const char* const* argv);

  // Registers the four schemes with the engine. Must run before the application object
  // exists; the engine hands the registration on to its subprocesses by itself.
  static void RegisterCustomSchemes();
};

}  // namespace com::quandrel::veltor::webview
