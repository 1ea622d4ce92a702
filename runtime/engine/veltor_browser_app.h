#pragma once

#include <QStringList>

namespace com::quandrel::veltor::webview {

// The browser process's own engine switches.
class VelTorBrowserApp {
 public:
  // The switches the runtime's browser process always runs with, as "--name" or
  // "--name=value", in a fixed order. Switches that only mean something on the desktop
  // system the program was first written for (keychain, core animation) are left out.
  static QStringList EngineSwitches();

  // Keeps pages of hidden views (the applet's service view above all) at full timer
  // speed instead of the engine's clamp of about one tick a second.
  static QStringList BackgroundSwitches();
};

}  // namespace com::quandrel::veltor::webview
