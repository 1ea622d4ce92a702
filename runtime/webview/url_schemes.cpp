/*
 * Attaches scheme handlers to browser profiles and decides which requesting documents they answer.
 * The first Install that finds a profile raises a process-wide flag, and until then InstallWhenDue
 * leaves new profiles alone. The host set by RegisterOriginHost is shared state, reached under a
 * mutex, from which MayServe builds the one web-page origin it accepts.
 */
#include "webview/url_schemes.h"

#include <QMutex>
#include <QMutexLocker>
#include <QUrl>
#include <QWebEngineProfile>

#include "domain/log_category.h"
#include "engine/engine_profile.h"
#include "webview/address_redirect.h"
#include "webview/bridge_shim.h"
#include "webview/package_resource_provider.h"
#include "webview/page_url.h"
#include "webview/scheme_handler_factory.h"

namespace com::quandrel::veltor::webview {
namespace {

QMutex g_origin_mutex;
QString g_origin_host;
bool g_due = false;

constexpr char kSchemesInstalledProperty[] = "veltorSchemesInstalled";

}  // namespace

void UrlSchemes::InstallWhenDue(QWebEngineProfile* profile) {
  if (g_due) Install(profile);
}

void UrlSchemes::Install(QWebEngineProfile* profile) {
  if (profile == nullptr) profile = EngineProfile::Get();
  if (profile == nullptr) return;
  g_due = true;
  // The mark sits on the profile, not in a global, so a second profile still gets its own handlers
  // while a repeated call adds none.
  if (profile->property(kSchemesInstalledProperty).toBool()) return;
  profile->setProperty(kSchemesInstalledProperty, true);
  profile->installUrlSchemeHandler(PageUrl::kPageScheme, new PackageResourceProvider(profile));
  auto* factory = new SchemeHandlerFactory(profile);
  for (const char* scheme : {"velfile", "velrequest", PageUrl::kWebPageScheme}) {
    profile->installUrlSchemeHandler(scheme, factory);
  }
  profile->setUrlRequestInterceptor(new AddressRedirect(profile));
  BridgeShim::Install(profile);
}

void UrlSchemes::RegisterOriginHost(const QString& h5_origin_url) {
  const QString host = QUrl(h5_origin_url).host();
  VT_LOG(Info) << "h5_origin_qurl domain" << host;
  QMutexLocker lock(&g_origin_mutex);
  g_origin_host = host;
}

QString UrlSchemes::OriginHost() {
  QMutexLocker lock(&g_origin_mutex);
  return g_origin_host;
}

bool UrlSchemes::MayServe(const QUrl& initiator) {
  if (initiator.isEmpty()) return true;
  QUrl page;
  page.setScheme(QLatin1String(PageUrl::kPageScheme));
  page.setHost(QLatin1String(PageUrl::kPageHost));
  // Whole addresses are compared, so an initiator with the right scheme and host but a port or
  // path does not match.
  if (initiator == page) return true;
  const QString host = OriginHost();
  if (host.isEmpty()) return false;
  QUrl origin;
  origin.setScheme(QLatin1String(PageUrl::kWebPageScheme));
  origin.setHost(host);
  return initiator == origin;
}

}  // namespace com::quandrel::veltor::webview
