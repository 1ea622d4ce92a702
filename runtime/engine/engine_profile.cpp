#include "engine/engine_profile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWebEngineProfile>

#include <memory>
#include <vector>

#include "create_directories.h"
#include "engine/veltor_render_app.h"

namespace com::quandrel::veltor::webview {
namespace {

struct Profiles {
  EngineSettings settings;
  bool created = false;
  // Every profile made with its applet folder (empty for the one that keeps nothing), the
  // first first; destroyed in reverse order.
  std::vector<std::pair<QString, std::unique_ptr<QWebEngineProfile>>> all;
  QWebEngineProfile* current = nullptr;
  QString current_folder;
  QStringList cleared;  // folders to remove once the engine has ended
};

Profiles& State() {
  static Profiles profiles;
  return profiles;
}

QString CacheRoot() { return QDir::cleanPath(State().settings.cache_path); }

bool IsPlainName(const QString& name) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return plain.match(name).hasMatch();
}

QString PlainFolder(const QString& text) {
  if (text.isEmpty() || IsPlainName(text)) return text;
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

bool IsDirectory(const QString& path) {
  const QFileInfo info(path);
  return info.isDir() && !info.isSymLink();
}

// The server folders of the data root that hold data of an applet run under `identity`: its
// code folder, or its user data for some user.
QStringList ServersThatRan(const QString& identity) {
  const QString root = State().settings.data_root;
  QStringList servers;
  if (root.isEmpty()) return servers;
  for (const QFileInfo& server : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
    bool ran = IsDirectory(server.filePath() + QStringLiteral("/code/") + identity);
    const QDir users(server.filePath() + QStringLiteral("/userdata"));
    for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
      ran = ran || IsDirectory(users.filePath(user) + QLatin1Char('/') + identity);
    }
    if (ran) servers << server.fileName();
  }
  return servers;
}

// The profile an applet had before profiles were kept per server ("<cache>/<identity>",
// shared by the applets of every server under that id) goes to the new folder `path` only
// when no other server's applet has run under the identity: it was then made by this one.
// When several have, it cannot be told whose it is and goes; when only another server's
// has, it stays for that one.
void TakeOverEarlierProfile(const QString& server, const QString& identity, const QString& path) {
  const QString earlier = CacheRoot() + QLatin1Char('/') + identity;
  if (QFileInfo::exists(path) || !IsDirectory(earlier)) return;
  QFile cleared(earlier + QLatin1String(EngineProfile::kClearedSuffix));
  const QStringList servers = ServersThatRan(identity);
  if (cleared.exists() || servers.size() > 1) {
    QDir(earlier).removeRecursively();
    cleared.remove();
    return;
  }
  if (servers != QStringList{server}) return;
  com::quandrel::veltor::logger::CreateDirectories(QFile::encodeName(QFileInfo(path).path()).toStdString());
  QDir().rename(earlier, path);
}

// Language, agent and the start script every page of every profile gets.
QWebEngineProfile* Adopt(const QString& folder, std::unique_ptr<QWebEngineProfile> profile) {
  Profiles& state = State();
  profile->setHttpAcceptLanguage(state.settings.accept_language_list);
  if (!state.settings.user_agent_product.isEmpty()) {
    profile->setHttpUserAgent(
        EngineProfile::UserAgentWithProduct(profile->httpUserAgent(), state.settings.user_agent_product));
  }
  VelTorRenderApp::InstallStartScript(profile.get());
  state.all.emplace_back(folder, std::move(profile));
  state.current = state.all.back().second.get();
  state.current_folder = folder;
  return state.current;
}

}  // namespace

QWebEngineProfile* EngineProfile::Create(const EngineSettings& settings) {
  Profiles& state = State();
  if (state.created) return state.current;
  state.created = true;
  state.settings = settings;
  if (!settings.applet_folder.isEmpty() && UseApplet(settings.applet_folder) != nullptr) return state.current;
  // Kept in memory only: nothing of it is left for the applet that comes later.
  return Adopt(QString(), std::make_unique<QWebEngineProfile>());
}

QWebEngineProfile* EngineProfile::UseApplet(const QString& folder) {
  Profiles& state = State();
  const QStringList parts = folder.split(QLatin1Char('/'));
  if (!state.created || state.settings.cache_path.isEmpty() || parts.size() != 2 || !IsPlainName(parts[0]) ||
      !IsPlainName(parts[1])) {
    return nullptr;
  }
  for (const auto& [made_for, profile] : state.all) {
    if (made_for != folder) continue;
    state.current = profile.get();
    state.current_folder = folder;
    return state.current;
  }
  const QString path = CacheRoot() + QLatin1Char('/') + folder;
  QFile cleared(path + QLatin1String(kClearedSuffix));
  if (cleared.exists()) {
    QDir(path).removeRecursively();
    cleared.remove();
  }
  TakeOverEarlierProfile(parts[0], parts[1], path);
  com::quandrel::veltor::logger::CreateDirectories(QFile::encodeName(path).toStdString());
  auto profile =
      std::make_unique<QWebEngineProfile>(QString::fromLatin1(kName) + QLatin1Char('_') + parts.join(QLatin1Char('_')));
  profile->setPersistentStoragePath(path);
  profile->setCachePath(path + QStringLiteral("/Cache"));
  profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
  return Adopt(folder, std::move(profile));
}

QString EngineProfile::AppletFolder(const QString& server, const QString& identify) {
  if (server.isEmpty() || identify.isEmpty()) return QString();
  return PlainFolder(server) + QLatin1Char('/') + PlainFolder(identify);
}

QWebEngineProfile* EngineProfile::Get() { return State().current; }

void EngineProfile::ClearAppletData() {
  Profiles& state = State();
  if (state.current_folder.isEmpty()) return;
  const QString path = CacheRoot() + QLatin1Char('/') + state.current_folder;
  QFile marker(path + QLatin1String(kClearedSuffix));
  marker.open(QIODevice::WriteOnly);
  if (!state.cleared.contains(path)) state.cleared << path;
}

void EngineProfile::Destroy() {
  Profiles& state = State();
  state.current = nullptr;
  while (!state.all.empty()) state.all.pop_back();
  // The engine may still write a last file after its profile went; the marker stays for the
  // next start, which then removes the folder again.
  for (const QString& path : state.cleared) QDir(path).removeRecursively();
  state = Profiles();
}

QString EngineProfile::UserAgentWithProduct(const QString& defaultAgent, const QString& product) {
  // Replaced by position: the product is outside text and must not be read as a pattern.
  static const QRegularExpression token(QStringLiteral("Chrome/[0-9.]+"));
  const QRegularExpressionMatch match = token.match(defaultAgent);
  if (!match.hasMatch()) return defaultAgent;
  QString agent = defaultAgent;
  return agent.replace(match.capturedStart(), match.capturedLength(), product);
}

}  // namespace com::quandrel::veltor::webview
