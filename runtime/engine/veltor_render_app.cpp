/*
 * Builds page scripts and places them in a profile's script collection, from which the engine
 * injects them into documents. Both installers go through one helper that replaces by name, so the
 * profile holds the state and installing again is harmless.
 */
#include "engine/veltor_render_app.h"

#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace com::quandrel::veltor::webview {
namespace {

// The capsule area that the base library lays out its menu button against, the same
// for both orientations.
constexpr const char* kMenuButtonRect =
    R"({"horizontal":{"bottom":44,"height":44,"left":414,"right":0,"top":0,"width":0},)"
    R"("vertical":{"bottom":44,"height":44,"left":414,"right":0,"top":0,"width":0}})";

void Install(QWebEngineProfile* profile, const char* name, const QString& source, bool subFrames) {
  QWebEngineScriptCollection* scripts = profile->scripts();
  // Insertion does not replace a script of the same name, so without this loop a repeated install
  // would run both. The search returns its own list, which makes removing inside the loop
  // possible.
  for (const QWebEngineScript& old : scripts->findScripts(QString::fromLatin1(name))) {
    scripts->remove(old);
  }
  QWebEngineScript script;
  script.setName(QString::fromLatin1(name));
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The main world is the one page scripts run in; globals set in an isolated world would be
  // invisible to them.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(subFrames);
  scripts->insert(script);
}

}  // namespace

QString VelTorRenderApp::StartScriptSource() {
  // The rectangle is JSON, which is also a valid script expression, so it is appended unquoted and
  // the page gets an object, not a string.
  return QStringLiteral(
             "window.isWinSDK=true;window.isSupportFrameSet=true;window.isSupportVeltorWebsocket=true;"
             "window.__vtjs_environment='miniprogram';window.__vtjs_user_data_path='velfile://usr';"
             "window.__vtjs_menuButtonBoundingClientRect=") +
         QString::fromLatin1(kMenuButtonRect) + QLatin1Char(';');
}

void VelTorRenderApp::InstallStartScript(QWebEngineProfile* profile) {
  // The globals belong to the top window; sub-frames never run the script.
  Install(profile, kStartScriptName, StartScriptSource(), false);
}

void VelTorRenderApp::InstallBridgeShim(QWebEngineProfile* profile, const QString& source) {
  Install(profile, kBridgeShimName, source, true);
}

}  // namespace com::quandrel::veltor::webview
