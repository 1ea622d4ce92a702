#pragma once

#include <QString>

#include "engine/engine_settings.h"

class QWebEngineProfile;

namespace com::quandrel::veltor::webview {

// The browser profiles of the runtime. Each applet keeps its web data (cookies, storage,
// cache) in a persistent profile of its own, in a folder of the cache path named after its
// server and its identity (as its data folder is), so no applet reads another's, also not
// one of another server under the same id. A pre-started runtime waits for its applet on a
// profile that keeps nothing, and moves to the applet's profile when it learns the applet.
// Views are created on the current profile and keep theirs for their life. Main thread.
class EngineProfile {
 public:
  static constexpr const char* kName = "veltor";
  // A file beside an applet's folder that asks for the folder to go before it is used again.
  static constexpr const char* kClearedSuffix = ".cleared";

  // Creates the first profile from `settings` (after the application object exists, once) and
  // makes it current: the applet's own (see UseApplet) when settings.applet_folder is set,
  // else one that keeps nothing on disk. Answers the profile.
  static QWebEngineProfile* Create(const EngineSettings& settings);

  // Makes the persistent profile of the applet whose folder is `folder` (see AppletFolder)
  // current, creating it with its storage and cache under the cache path + "/" + folder; a
  // folder whose applet's data was cleared is emptied first. A new folder takes over the
  // applet's profile of the earlier layout ("<cache path>/<identity>") when the data root
  // shows that the applet has run for this server only; when it has run for several, that
  // profile cannot be told whose it is and is removed. Answers the profile; nullptr before
  // Create, without a cache path or for a folder that is not two plain names.
  static QWebEngineProfile* UseApplet(const QString& folder);

  // The folder of the applet of the server folder `server` (the data root's folder of its
  // server) with the identity `identify`: "<server>/<identity>", each the text itself when it
  // is a plain name (letters, digits, "-" and "_", at most 64), else a digest of it; empty
  // when either is empty.
  static QString AppletFolder(const QString& server, const QString& identify);

  // The profile new views get, or nullptr when the engine was not started (a helper-mode
  // runtime).
  static QWebEngineProfile* Get();

  // The current applet's web data goes: its folder is removed once the engine has ended, and
  // before the applet's next start when that removal left something behind.
  static void ClearAppletData();

  // Destroys every profile, then removes the folders whose data was cleared. Every page must
  // be gone before; call before the application object is destroyed.
  static void Destroy();

  // `defaultAgent` with its product token ("Chrome/<version>") replaced by `product`.
  static QString UserAgentWithProduct(const QString& defaultAgent, const QString& product);
};

}  // namespace com::quandrel::veltor::webview
