#include "engine/engine_profile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QWebEngineProfile>

#include <memory>

#include "create_directories.h"
#include "engine/veltor_render_app.h"

namespace com::quandrel::veltor::webview {
namespace {

std::unique_ptr<QWebEngineProfile>& Instance() {
  static std::unique_ptr<QWebEngineProfile> profile;
  return profile;
}

}  // namespace

QWebEngineProfile* EngineProfile::Create(const EngineSettings& settings) {
  auto& profile = Instance();
  if (profile) return profile.get();
  profile = std::make_unique<QWebEngineProfile>(QString::fromLatin1(kName));
  if (!settings.cache_path.isEmpty()) {
    const QString cache = QDir::cleanPath(settings.cache_path);
    com::quandrel::veltor::logger::CreateDirectories(QFile::encodeName(cache).toStdString());
    profile->setPersistentStoragePath(cache);
    profile->setCachePath(cache + QStringLiteral("/Cache"));
  }
  profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
  profile->setHttpAcceptLanguage(settings.accept_language_list);
  if (!settings.user_agent_product.isEmpty()) {
    profile->setHttpUserAgent(UserAgentWithProduct(profile->httpUserAgent(), settings.user_agent_product));
  }
  VelTorRenderApp::InstallStartScript(profile.get());
  return profile.get();
}

QWebEngineProfile* EngineProfile::Get() { return Instance().get(); }

void EngineProfile::Destroy() { Instance().reset(); }

QString EngineProfile::UserAgentWithProduct(const QString& defaultAgent, const QString& product) {
  // Replaced by position: the product is outside text and must not be read as a pattern.
  static const QRegularExpression token(QStringLiteral("Chrome/[0-9.]+"));
  const QRegularExpressionMatch match = token.match(defaultAgent);
  if (!match.hasMatch()) return defaultAgent;
  QString agent = defaultAgent;
  return agent.replace(match.capturedStart(), match.capturedLength(), product);
}

}  // namespace com::quandrel::veltor::webview
