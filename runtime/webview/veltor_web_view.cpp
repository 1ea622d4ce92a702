/*
 * Turns a page record into an address and loads it in an engine view. The constructor builds
 * client, browser widget and signal connections first, then starts the first load: directly, or
 * for a kPageWebView once the host's cookies have come or the wait has run out. LoadPage changes
 * the record in place, because the client was built with the same shared pointer, and loads again
 * through that client. browser_created_ ties the two together: the first DomReady sets it, and
 * until then LoadPage waits for that signal.
 */
#include "webview/veltor_web_view.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "app/path_util.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "engine/engine_profile.h"
#include "webview/browser_view.h"
#include "webview/host_link.h"
#include "webview/page_url.h"

namespace com::quandrel::veltor::webview {

namespace JsonUtil = util::JsonUtil;
using util::PathUtil;

namespace {

constexpr char kScriptsFolder[] = "scripts/__veltor_scripts__";

// Fully encoded, so a space or a non-ASCII letter in a folder name is percent-escaped in the
// address.
QString LocalUrl(const QString& path) { return PageUrl::FromLocalPath(path).toString(QUrl::FullyEncoded); }

// The code folder name of the package that lists the page; the last match wins.
QString PackageOfPage(const nlohmann::json& packages, const QString& page_path) {
  // Stays empty when no package lists the page or the list is not an array.
  QString chosen;
  if (!packages.is_array()) return chosen;
  for (const auto& package : packages) {
    const nlohmann::json pages = JsonUtil::GetValue(package, "pages");
    if (!pages.is_array()) continue;
    for (const auto& entry : pages) {
      const QString text = JsonUtil::ToQString(entry);
      // The entry pages/index fits both pages/index.html and pages/index, so the record's path may
      // come with or without the suffix.
      if (text + QStringLiteral(".html") == page_path || text == page_path) {
        chosen = JsonUtil::GetString(package, "name");
      }
    }
  }
  return chosen;
}

}  // namespace

VelTorWebView::VelTorWebView(QWidget* parent, const domain::PageModel& model, int width, int height,
                             bool with_bridge)
    : QWidget(nullptr),
      page_model_(std::make_shared<domain::PageModel>(model)),
      create_time_(QDateTime::currentMSecsSinceEpoch()) {
  setParent(parent);
  setObjectName(QStringLiteral("webview"));
  setProperty("pagePath", model.path);
  resize(width, height);
  const domain::PageType kind = model.kind;
  // An explicit hide also keeps Qt from showing the view together with its parent.
  if (kind == domain::kPageService || kind == domain::kPagePreloaded) hide();

  client_ = new VelTorWebClient(page_model_, this, StartScript(), with_bridge);
  browser_ = new BrowserView(this);
  browser_->setPage(client_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(browser_);

  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  // The connections are made before the first load below, so no signal of that load is missed.
  connect(client_, &VelTorWebClient::DomReady, this, [this] { browser_created_ = true; });
  connect(client_, &VelTorWebClient::DOMContentLoaded, this, [this] {
    // The kind is read when the signal comes, not at construction: the blank document of a
    // preloaded view stays unreported, while the page that LoadPage later puts there is reported.
    if (page_model_->kind != domain::kPagePreloaded) emit DOMContentLoaded();
  });
  // Decided once, by the kind the view was built with; a later LoadPage does not add these
  // connections.
  if (kind == domain::kPageWebView) {
    connect(client_, &VelTorWebClient::TitleChanged, this, &VelTorWebView::OnH5Title);
    connect(client_, &VelTorWebClient::LoadingProgress, this, [this](double progress) {
      loading_progress_ = progress;
      emit LoadingProgress(progress);
    });
    RequestH5Cookies(BuildPageUrl());
  } else {
    Load(BuildPageUrl());
  }
}

VelTorWebView::~VelTorWebView() {
  VT_LOG(Debug) << "WebView::~ " << VelTorWebClient::PageLocalUrl(*page_model_);
  // Detached from its Qt parent first, so that only the shared pointer decides when the widget is
  // deleted.
  if (kept_widget_) kept_widget_->setParent(nullptr);
  kept_widget_.reset();
  // The engine widget goes before its page, and both before the profile.
  delete browser_;
  browser_ = nullptr;
  // client_ is a QPointer and turns null by itself once the page is gone.
  delete client_;
}

bool VelTorWebView::OnCurrentProfile() const {
  return client_ != nullptr && client_->profile() == EngineProfile::Get();
}

// Fixed globals for the page, except __enableDebug, which is true when the remote-debug setting is
// not empty. The setting is read at the time of the call, and the constructor hands the result to
// the client.
QString VelTorWebView::StartScript() {
  const bool debug = !service::VelTorService::GetInstance().GetConfig().GetRemoteDebug().isEmpty();
  return QStringLiteral(
             "window.__vtjs_menuButtonBoundingClientRect="
             R"({"horizontal":{"bottom":44,"height":44,"left":414,"right":0,"top":0,"width":0},)"
             R"("vertical":{"bottom":44,"height":44,"left":414,"right":0,"top":0,"width":0}};)"
             "window.isWinSDK=true;window.isSupportFrameSet=true;window.isSupportVeltorWebsocket=true;"
             "window.__vtjs_environment='miniprogram';window.__vtjs_user_data_path='velfile://usr';") +
         (debug ? QStringLiteral("window.__enableDebug=true;") : QStringLiteral("window.__enableDebug=false;"));
}

void VelTorWebView::Load(const QString& url) {
  // BuildPageUrl gives an empty address for a kind it has no case for; the view then keeps what it
  // shows.
  if (url.isEmpty()) return;
  client_->LoadRequest(url, nlohmann::json());
}

QString VelTorWebView::BuildPageUrl(const domain::PageModel& page) {
  service::VelTorService& context = service::VelTorService::GetInstance();
  switch (page.kind) {
    case domain::kPageService:
      // An "old" service page comes from the applet's own code folder, others from the framework
      // folder chosen by domain_md5_.
      if (page.openType == QLatin1String("old")) {
        return LocalUrl(PathUtil::CurrentAppletCodeDir() + QStringLiteral("/service.html"));
      }
      return LocalUrl(PathUtil::FrameworkDir(context.GetConfig().domain_md5_) + QStringLiteral("/service.html"));
    case domain::kPageNormal:
    case domain::kPageTab: {
      const domain::Applet& applet = context.applet_;
      if (!applet.packages.is_array()) return VelTorWebClient::PageLocalUrl(page);
      // Pages of one package share one view file, so the address names the package and not the
      // page. With pages/a listed by a package "main", the result is view.html in the code folder
      // of "main", or view-lazy.html for a lazy-loading applet.
      const QString package = PackageOfPage(applet.packages, page.path);
      return LocalUrl(PathUtil::PackageCodeDir(package) + QLatin1Char('/') +
                      (applet.isLazyLoading ? QStringLiteral("view-lazy.html") : QStringLiteral("view.html")));
    }
    case domain::kPageWebView:
    case domain::kPageRaw:
    case domain::kPageBuiltIn:
    case domain::kPageWebEntry:
      // For these kinds the record's path holds the address text itself, not a route inside the
      // applet.
      return PageUrl::MapText(page.path);
    case domain::kPagePreview:
      return LocalUrl(PathUtil::ResourcesDir(QLatin1String(kScriptsFolder) + QStringLiteral("/preview/index.html")));
    case domain::kPageNotFound:
      return LocalUrl(PathUtil::ResourcesDir(QLatin1String(kScriptsFolder)) +
                      QStringLiteral("/unable_open_page/index.html"));
    case domain::kPagePreloaded:
      // A preloaded view only warms up on an empty document; LoadPage gives it the real record
      // later.
      return QStringLiteral("about:blank");
  }
  return QString();
}

void VelTorWebView::LoadPage(const domain::PageModel& model) {
  // Fields are copied one by one into the existing record, as replacing the object would leave the
  // client with the old one. Fields not listed here keep their values.
  page_model_->kind = model.kind;
  page_model_->path = model.path;
  page_model_->url = model.url;
  page_model_->openType = model.openType;
  page_model_->query = model.query;
  setProperty("pagePath", model.path);
  // Built now and captured by value below, so a waiting load keeps this call's address even if
  // another LoadPage changes the record meanwhile.
  const QString url = BuildPageUrl();
  if (browser_created_) {
    Load(url);
    return;
  }
  // The connection handle is shared with the slot so that the slot can remove itself. Without
  // that, each later DomReady would load this address again.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(client_, &VelTorWebClient::DomReady, this, [this, url, connection] {
    disconnect(*connection);
    Load(url);
  });
}

void VelTorWebView::RequestH5Cookies(const QString& url) {
  const QString method = QStringLiteral("proxy_h5_cookie");
  std::shared_ptr<api::OpenApiLink> link = HostLink::Get();
  // Without a link, or when the host does not handle the method, there is nothing to wait for.
  if (!link || !link->IsProxyMethod(method)) {
    Load(url);
    return;
  }
  // The page waits for the host's cookies, at most the method's time limit, without
  // blocking anything else; whichever comes first loads it.
  auto done = std::make_shared<bool>(false);
  // The link holds the callback independently of this view, so the callback must check that the
  // view still exists.
  QPointer<VelTorWebView> self(this);
  // The cookies are applied for the record's path as it stands now, while the load uses the mapped
  // address in url.
  const QString page_url = page_model_->path;
  link->RequestProxyMethod(method, nlohmann::json::object(), [self, done, url, page_url](const nlohmann::json& answer) {
    if (!self || *done) return;
    *done = true;
    // Cookies go to the store before the load starts, so that the first request can carry them.
    self->SetCookies(page_url, answer);
    self->Load(url);
  });
  // With this view as context, Qt drops the timer call if the view is deleted first. A negative
  // limit is raised to 0. After the timeout a late answer is ignored as a whole, its cookies
  // included.
  QTimer::singleShot(std::max(0, link->ProxyMethodTimeoutMs(method)), this, [this, done, url] {
    if (*done) return;
    *done = true;
    VT_LOG(Info) << "proxy_h5_cookie timeout";
    Load(url);
  });
}

// Takes either an array of cookie objects or an object whose "cookielist" string holds such an
// array as JSON text. Other shapes set nothing, and elements that are not objects are skipped.
void VelTorWebView::SetCookies(const QString& url, const nlohmann::json& answer) {
  if (answer.is_null() || ((answer.is_array() || answer.is_object()) && answer.empty())) return;
  nlohmann::json list = answer;
  if (answer.is_object() && answer.contains("cookielist")) {
    list = JsonUtil::Parse(JsonUtil::GetStdString(answer, "cookielist"));
  }
  if (!list.is_array()) return;
  QWebEngineCookieStore* store = client_->profile()->cookieStore();
  for (const auto& element : list) {
    if (!element.is_object()) continue;
    QNetworkCookie cookie(JsonUtil::GetQString(element, "name").toUtf8(), JsonUtil::GetQString(element, "value").toUtf8());
    const QString domain = JsonUtil::GetQString(element, "domain");
    const QString path = JsonUtil::GetQString(element, "path");
    cookie.setDomain(domain);
    cookie.setPath(path);
    const nlohmann::json year = JsonUtil::GetValue(element, "expire_year");
    const nlohmann::json month = JsonUtil::GetValue(element, "expire_month");
    const nlohmann::json day = JsonUtil::GetValue(element, "expire_day");
    // An expiry needs three integers that form a real date and then means 00:00 UTC on that day.
    // With 30 February, or with one part missing, no expiry is set and the cookie lasts for the
    // session.
    if (year.is_number_integer() && month.is_number_integer() && day.is_number_integer()) {
      const QDate date(year.get<int>(), month.get<int>(), day.get<int>());
      if (date.isValid()) cookie.setExpirationDate(QDateTime(date, QTime(0, 0), Qt::UTC));
    }
    store->setCookie(cookie, QUrl(url));
    VT_LOG(Info) << url << " set cookie domain: " << domain << " path: " << path;
  }
}

void VelTorWebView::OnH5Title(const QString& title) {
  VT_LOG(Info) << "h5 title changed: " << title;
  // A title that is itself a web address is not sent to the host, but the signal still carries it.
  // "Shop" goes to both.
  if (!title.startsWith(QLatin1String("https://")) && !title.startsWith(QLatin1String("http://"))) {
    if (std::shared_ptr<api::OpenApiLink> link = HostLink::Get()) {
      link->Send(QStringLiteral("h5_title_change"), nlohmann::json{{"title", title.toStdString()}});
    }
  }
  emit TitleChanged(title);
}

}  // namespace com::quandrel::veltor::webview
