#pragma once

#include <QString>

#include "engine/engine_settings.h"

class QWebEngineProfile;

namespace com::quandrel::veltor::webview {

// The one persistent browser profile of the runtime: every view's page is created on it,
// so all of them share cookies, storage, cache, language and user agent.
class EngineProfile {
 public:
  static constexpr const char* kName = "veltor";

  // Creates the profile from `settings` (after the application object exists, once) and
  // injects the start script. Answers the profile.
  static QWebEngineProfile* Create(const EngineSettings& settings);

  // The profile, or nullptr when the engine was not started (a helper-mode runtime).
  static QWebEngineProfile* Get();

  // Destroys the profile. Every page must be gone before; call before the application
  // object is destroyed.
  static void Destroy();

  // `defaultAgent` with its product token ("Chrome/<version>") replaced by `product`.
  static QString UserAgentWithProduct(const QString& defaultAgent, const QString& product);
};

}  // namespace com::quandrel::veltor::webview
