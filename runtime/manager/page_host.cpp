/*
 * Locates one scripts folder for two uses: as a fully encoded address for the views, and as the
 * path prefix when a script's content is read as text.
 */
#include "manager/page_host.h"

#include <string>

#include "app/path_util.h"
#include "storage/app_pkg_manager.h"
#include "webview/page_url.h"

namespace com::quandrel::veltor::manager {
namespace {

QString ScriptsFolder() { return util::PathUtil::ResourcesDir(QStringLiteral("scripts/__veltor_scripts__")); }

}  // namespace

QString PageHost::ScriptsBaseUrl() const {
  return webview::PageUrl::FromLocalPath(ScriptsFolder()).toString(QUrl::FullyEncoded);
}

// No separator is inserted, so the path brings its own leading "/".
QString PageHost::LoadScript(const QString& path) const {
  std::string bytes;
  if (!AppPkgManager::GetInstance().LoadContent((ScriptsFolder() + path).toStdString(), &bytes)) return QString();
  return QString::fromStdString(bytes);
}

}  // namespace com::quandrel::veltor::manager
