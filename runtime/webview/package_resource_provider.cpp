#include "webview/package_resource_provider.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>

#include "app/path_util.h"
#include "app/safe_path.h"
#include "domain/log_category.h"
#include "storage/app_pkg_manager.h"
#include "webview/page_url.h"
#include "webview/url_schemes.h"

namespace com::quandrel::veltor::webview {

// What applet documents load: the running applet's code and its base library through the
// package manager, which keeps to their folders, and the bundle's Resources (the built-in
// pages when they are not packed). Nothing else of the disk is served.
bool PackageResourceProvider::Load(const QString& path, QByteArray* data, QString* mime_type) {
  if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) return false;
  manager::AppPkgManager& packages = manager::AppPkgManager::GetInstance();
  const std::string local = path.toStdString();
  if (packages.IsPackagePath(local)) {
    std::string bytes;
    if (!packages.LoadContent(local, &bytes)) return false;
    *data = QByteArray::fromStdString(bytes);
  } else {
    const QString resources = util::PathUtil::ResourcesDir(QString());
    QFile file;
    if (resources.isEmpty() || !util::SafePath::OpenFile(file, resources, path, QIODevice::ReadOnly)) return false;
    *data = file.readAll();
  }
  // By extension, as the engine's own resolver does; unknown extensions are pages.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
  *mime_type = type.isDefault() ? QStringLiteral("text/html") : type.name();
  return true;
}

void PackageResourceProvider::requestStarted(QWebEngineUrlRequestJob* job) {
  if (!UrlSchemes::MayServe(job->initiator())) {
    VT_LOG(Warning) << "page request refused for" << job->initiator().toString();
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QByteArray data;
  QString mime_type;
  if (!Load(PageUrl::LocalPath(job->requestUrl()), &data, &mime_type)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* body = new QBuffer(job);
  body->setData(data);
  body->open(QIODevice::ReadOnly);
  job->reply(mime_type.toUtf8(), body);
}

}  // namespace com::quandrel::veltor::webview
