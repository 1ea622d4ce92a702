/*
 * Answers the engine's requests from packages, source files and pages held in memory. The
 * constructor opens the packages once and keeps their readers. For each request, requestStarted
 * passes the address's path to Lookup, whose first matching branch fills the body, and then
 * replies with a type taken from the path's ending. A package that did not open leaves a null
 * reader: its paths are not found, while the other sources still answer.
 */
#include "fixture_scheme_handler.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

#include "storage/app_pkg_manager.h"
#include "storage/package_reader.h"

namespace {

namespace util = com::quandrel::veltor::util;

std::unique_ptr<util::PackageReader> OpenPacked(const QString& relative) {
  auto reader = util::PackageReader::Create(util::PackageReader::kPackedPackage);
  const QString path = QStringLiteral(VELTOR_FIXTURES_DIR "/packages/") + relative;
  if (!reader->Open(path.toStdString())) return nullptr;
  return reader;
}

// A null reader counts as a missing entry, and the body is written only on success.
bool ReadEntry(util::PackageReader* reader, QString entry, QByteArray* body) {
  if (!reader) return false;
  // A flattened page name stands for the page's own file.
  if (entry.startsWith(QLatin1String("__")) && entry.endsWith(QLatin1String("__.html"))) {
    // For "__a_b__.html", 12 characters long, mid(2, 3) keeps "a_b", which becomes "a/b.html". The
    // 9 is the two leading characters plus the seven of "__.html".
    entry = entry.mid(2, entry.size() - 9).replace(QLatin1Char('_'), QLatin1Char('/')) + QStringLiteral(".html");
  }
  std::string bytes;
  if (!reader->Read(entry.toStdString(), &bytes)) return false;
  *body = QByteArray::fromStdString(bytes);
  return true;
}

bool ReadFile(const QString& path, QByteArray* body) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  *body = file.readAll();
  return true;
}

// The engine shows a body as a page only when its type says so, hence the choice by ending.
// Unknown endings are sent as plain bytes.
QByteArray MimeType(const QString& path) {
  if (path.endsWith(QLatin1String(".html"))) return "text/html";
  if (path.endsWith(QLatin1String(".js"))) return "application/javascript";
  if (path.endsWith(QLatin1String(".json"))) return "application/json";
  if (path.endsWith(QLatin1String(".css"))) return "text/css";
  if (path.endsWith(QLatin1String(".png"))) return "image/png";
  return "application/octet-stream";
}

}  // namespace

// The fixtures hold one base library version.
QString BasePackageName() {
  const QStringList names = QDir(QStringLiteral(VELTOR_FIXTURES_DIR "/packages"))
                                .entryList({QStringLiteral("base-*.vkpkgz")}, QDir::Files);
  return names.isEmpty() ? QString() : names.first();
}

FixtureSchemeHandler::FixtureSchemeHandler()
    : base_(OpenPacked(BasePackageName())),
      one_page_(OpenPacked(QStringLiteral("one-page/__APP__.vkpkgz"))),
      tabbed_(OpenPacked(QStringLiteral("tabbed/__APP__.vkpkgz"))) {
  ready_ = base_ && one_page_ && tabbed_;
}

// Defined here because the header only declares PackageReader, and deleting it through unique_ptr
// needs the full type.
FixtureSchemeHandler::~FixtureSchemeHandler() = default;

// Exact paths are tested before the prefixes that also cover them. Otherwise service.html would be
// looked for in the base package, and web-sdk.js among the loopback pages.
bool FixtureSchemeHandler::Lookup(const QString& path, QByteArray* body) const {
  // Cuts by length without comparing, so the prefix must have been tested first.
  const auto rest = [&path](const char* prefix) { return path.mid(static_cast<int>(qstrlen(prefix))); };
  if (path == QLatin1String("/standin/framework/service.html")) {
    std::string html;
    com::quandrel::veltor::manager::AppPkgManager::GetInstance().ServicePageHtml(html);
    *body = QByteArray::fromStdString(html);
    return true;
  }
  if (path.startsWith(QLatin1String("/standin/framework/"))) return ReadEntry(base_.get(), rest("/standin/framework/"), body);
  if (path.startsWith(QLatin1String("/standin/code/one/v1/"))) return ReadEntry(one_page_.get(), rest("/standin/code/one/v1/"), body);
  if (path.startsWith(QLatin1String("/standin/code/tabbed/v1/"))) {
    return ReadEntry(tabbed_.get(), rest("/standin/code/tabbed/v1/"), body);
  }
  if (path == QLatin1String("/samples/web-sdk.js")) return ReadFile(QStringLiteral(VELTOR_FIXTURES_DIR "/base/script/web-sdk.js"), body);
  if (path.startsWith(QLatin1String("/samples/"))) return ReadFile(QStringLiteral(VELTOR_FIXTURES_DIR "/loopback/") + rest("/samples/"), body);
  if (path.startsWith(QLatin1String("/scripts/")) && !path.contains(QLatin1String(".."))) {
    return ReadFile(QStringLiteral(VELTOR_SCRIPTS_SOURCE_DIR "/") + rest("/scripts/"), body);
  }
  // The name is checked first because value() gives an empty body for an unknown one, which would
  // be served as an empty page.
  if (path.startsWith(QLatin1String("/standin/page/")) && pages_.contains(rest("/standin/page/"))) {
    *body = pages_.value(rest("/standin/page/"));
    return true;
  }
  return false;
}

void FixtureSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QString path = job->requestUrl().path();
  QByteArray body;
  if (!Lookup(path, &body)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The engine reads the buffer after this function has returned. As a child of the job, it lives
  // as long as the job and is deleted with it.
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  job->reply(MimeType(path), buffer);
}

// The path must begin with a slash, as it is joined straight to the host name.
QUrl FixtureUrl(const QString& path) { return QUrl(QStringLiteral("velapp://local") + path); }
