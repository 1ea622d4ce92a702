/*
 * Supplies two constant lists of Chromium command-line switches, built afresh on each call with no
 * state behind them, so neither list depends on the other or on call order.
 */
#include "engine/veltor_browser_app.h"

namespace com::quandrel::veltor::webview {

QStringList VelTorBrowserApp::EngineSwitches() {
  // The disabled features share one comma-separated switch because Chromium keeps just the last
  // value of a repeated switch: a second --disable-features would replace this list, not extend
  // it.
  return {
      QStringLiteral("--allow-file-access-from-files"),
      QStringLiteral("--disable-spell-checking"),
      QStringLiteral("--disable-site-isolation-trials"),
      QStringLiteral("--enable-media-stream"),
      QStringLiteral("--disable-component-update"),
      QStringLiteral("--disable-breakpad"),
      QStringLiteral("--disable-background-networking"),
      QStringLiteral("--allow-pre-commit-input"),
      QStringLiteral("--disable-extensions"),
      QStringLiteral("--no-proxy-server"),
      QStringLiteral("--renderer-process-limit=1"),
      QStringLiteral("--autoplay-policy=no-user-gesture-required"),
      QStringLiteral("--disable-features=BlinkGenPropertyTrees,TranslateUI,site-per-process"),
  };
}

QStringList VelTorBrowserApp::BackgroundSwitches() {
  return {QStringLiteral("--disable-background-timer-throttling"),
          QStringLiteral("--disable-renderer-backgrounding")};
}

}  // namespace com::quandrel::veltor::webview
