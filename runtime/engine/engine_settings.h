#pragma once

#include <QString>

namespace com::quandrel::veltor::webview {

// The browser engine's start settings, filled by the boot before the application object
// exists and used again to build the profile once it does.
struct EngineSettings {
  // The engine's subprocess executable: "VelTor Helper" inside the bundle.
  QString browser_subprocess_path;
  // "cef.log" in the day's log folder; the engine and its subprocesses log into it.
  QString log_file;
  // User-interface language of the engine and the language pages see.
  QString locale = QStringLiteral("zh-CN");
  // The Accept-Language header of every request.
  QString accept_language_list = QStringLiteral("zh-CN");
  // Folder of the applets' profiles (each keeps its cache and storage in a folder of its
  // own below it); empty until the boot has taken its lock.
  QString cache_path;
  // The running applet's folder below cache_path (EngineProfile::AppletFolder of its
  // server and identity); empty while a pre-started runtime waits for its applet.
  QString applet_folder;
  // The data root whose server folders show which servers' applets have run under an
  // identity, when cache_path lies in it; empty otherwise. Profiles of the earlier layout
  // (one per identity, whatever the server) are handed over only by what it shows.
  QString data_root;
  // Replaces the engine's product token in the default user agent when not empty.
  QString user_agent_product;
  // 0: no remote debugging; otherwise the port it listens on at 127.0.0.1.
  int remote_debugging_port = 0;
};

}  // namespace com::quandrel::veltor::webview
