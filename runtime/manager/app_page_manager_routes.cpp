// The route roads: the native requests (tab bar, host relaunch, back button) and the five
// route APIs of the applet's scripts, with their checks and failure texts.
#include <QUrl>
#include <algorithm>
#include <cstdint>

#include "app/path_util.h"
#include "app/context_access.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "ipc_message_types.h"
#include "manager/app_ipc_manager.h"
#include "manager/app_page_manager.h"
#include "storage/app_pkg_manager.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using nlohmann::json;
using service::VelTorService;
using webview::VelTorWebView;

// Fails the running event when it is let go of before the operation marked success.
class RouteGuard {
 public:
  explicit RouteGuard(AppPageManager* manager) : manager_(manager) {}
  // Covers each early return after the guard is built. It calls into the manager, so the guard
  // must not outlive it.
  ~RouteGuard() {
    if (!ok_) manager_->FailRoute();
  }
  // A copy would carry its own flag and could fail the same route a second time.
  RouteGuard(const RouteGuard&) = delete;
  RouteGuard& operator=(const RouteGuard&) = delete;
  void Succeeded() { ok_ = true; }

 private:
  AppPageManager* manager_;
  bool ok_ = false;
};

// Runs with current_event_ already set. The failure text and the silent flag are stored before
// each operation because SwitchTab can call FailRoute before it returns.
void AppPageManager::RunNativeRoad(const QString& command, const json& args) {
  RouteEvent& event = *current_event_;
  const QString url = JsonUtil::GetQString(args, "url");
  const QString query = JsonUtil::GetQString(args, "query");
  const QString open_type = JsonUtil::GetQString(args, "opentype");
  if (command == QLatin1String("switchTab")) {
    event.errMsg = QStringLiteral("switch tab fail");
    event.silent = true;
    SwitchTab(url, query, open_type);
  } else if (command == QLatin1String("reLaunch")) {
    event.errMsg = QStringLiteral("relaunch fail");
    event.silent = true;
    ReLaunch(url, query, open_type);
  } else {
    // Any command other than the two above is handled as the back button. A missing callback_id
    // counts as 0, and only a positive one is answered.
    const int64_t callback_id = JsonUtil::GetInt64(args, "callback_id", 0);
    const bool went_back = GoBackOnePage();
    if (callback_id > 0) {
      AppIpcManager::Instance().Send(platform::kIpcMessageBackButtonClick,
                                     json{{"callback_id", callback_id}, {"close_window", went_back}});
    }
    // GoBackOnePage does not end the event itself, so it is ended here, whether or not a page was
    // left.
    SucceedRoute();
  }
}

void AppPageManager::RouteNavigateTo(const json& args) {
  RouteEvent& event = *current_event_;
  const auto [path, query] = SplitPageUrl(JsonUtil::GetQString(args, "url"));
  const bool is_tab = IsTabPage(path);
  if (is_tab) event.errMsg = QStringLiteral("url is tab");
  // This check comes after the tab check so that its text replaces "url is tab" when both apply.
  if (!IsPageExist(path)) {
    event.errMsg = QStringLiteral("url not in page list");
    FailRoute();
    return;
  }
  if (is_tab) {
    FailRoute();
    return;
  }
  // From here on the text describes a failure of the operation itself. It must be in place before
  // NavigateTo, since OnNavigateToPackage may fail the route with it.
  event.errMsg = QStringLiteral("navigate fail");
  event.silent = false;
  event.animation = 1;
  NavigateTo(path, false, query, QStringLiteral("navigateTo"));
}

void AppPageManager::RouteRedirectTo(const json& args) {
  RouteEvent& event = *current_event_;
  const auto [path, query] = SplitPageUrl(JsonUtil::GetQString(args, "url"));
  const bool empty = page_stack_.empty();
  const bool exists = IsPageExist(path);
  // The checks do not return one by one; each overwrites the text of the one before, so the last
  // that applies is reported. An unknown path on an empty stack gives "url not in page list",
  // while a tab path gives "url is tab" even if the stack is empty.
  if (empty) event.errMsg = QStringLiteral("empty routers");
  if (!exists) event.errMsg = QStringLiteral("url not in page list");
  bool target_ok = true;
  if (IsTabPage(path)) {
    target_ok = false;
    event.errMsg = QStringLiteral("url is tab");
  } else if (IsFramesetMode() && !empty && IsTabPage(page_stack_.back()->page_model_->path)) {
    target_ok = false;
    event.errMsg = QStringLiteral("redirect from a tabbar page in frameset mode");
  }
  if (!target_ok || !exists || empty) {
    FailRoute();
    return;
  }
  event.errMsg = QStringLiteral("redirectTo fail");
  event.silent = false;
  NavigateTo(path, true, query, QStringLiteral("redirectTo"));
}

void AppPageManager::RouteSwitchTab(const json& args) {
  RouteEvent& event = *current_event_;
  // The query part is dropped here: a tab switch asked for by a script goes on with an empty
  // query.
  const QString path = SplitPageUrl(JsonUtil::GetQString(args, "url")).first;
  const bool is_tab = IsTabPage(path);
  if (!is_tab) event.errMsg = QStringLiteral("url not in tab list");
  if (!IsPageExist(path)) {
    event.errMsg = QStringLiteral("url not in page list");
    FailRoute();
    return;
  }
  if (!is_tab) {
    FailRoute();
    return;
  }
  event.errMsg = QStringLiteral("switch tab fail");
  event.silent = false;
  SwitchTab(path, QString(), QStringLiteral("switchTab"));
}

void AppPageManager::RouteReLaunch(const json& args) {
  RouteEvent& event = *current_event_;
  const auto [path, query] = SplitPageUrl(JsonUtil::GetQString(args, "url"));
  const bool exists = IsPageExist(path);
  if (!exists) event.errMsg = QStringLiteral("url not in page list");
  // Judged before the page list result is acted on, so in frameset mode an unknown path is
  // reported as a non-tab page. Outside frameset mode this check passes every path, and the page
  // list text stands.
  const auto [target_ok, message] = CheckReLaunchTarget(util::AppletConfig(), path);
  if (!target_ok) {
    event.errMsg = message;
    FailRoute();
    return;
  }
  if (!exists) {
    FailRoute();
    return;
  }
  event.errMsg = QStringLiteral("relaunch fail");
  event.silent = false;
  ReLaunch(path, query, QStringLiteral("reLaunch"));
}

void AppPageManager::RouteNavigateBack(const json& args) {
  RouteEvent& event = *current_event_;
  Window()->RemoveCoverWidget();
  // An open page container uses up the back step: the page is told to close it, no view is popped,
  // and the route counts as done.
  if (!page_stack_.empty() && page_stack_.back()->page_container_) {
    if (page_stack_.back()->client()) {
      page_stack_.back()->client()->PageSubscribeHandler(QStringLiteral("closePageContainer"), QStringLiteral("{}"));
    }
    SucceedRoute();
    return;
  }
  RouteGuard guard(this);
  const size_t count = page_stack_.size();
  VelTorWebView* top = count ? page_stack_.back() : nullptr;
  const bool web_top = top && top->page_model_->kind == domain::kPageWebView;
  VelTorWebView* host = web_top ? HostOf(top) : nullptr;
  // A web page and its host take two stack entries but are one page to the user. [A, web page of
  // A] is therefore already the top, while [A, B, web page of B] can go back to A. A web page
  // inside a tab page cannot go back either, because the tab page stays.
  if (count < 2 || (web_top && host && host->page_model_->kind == domain::kPageTab) || (web_top && count == 2)) {
    event.errMsg = QStringLiteral("navigateBack on top");
    return;
  }
  event.animation = 2;
  int64_t delta = JsonUtil::GetInt64(args, "delta", 1);
  // A missing or negative delta means one page. Zero is kept, and NavigateBack takes it as "as far
  // as possible".
  if (delta < 0) delta = 1;
  if (event.request.callbacks && event.request.callbacks->success) {
    util::ApiResponse response;
    event.request.callbacks->success(response);
  }
  event.silent = true;
  // Values too large for 32 bits are capped so that the cast cannot wrap to a small number.
  // NavigateBack ends the event itself when it returns true, so the guard must be told, or it
  // would fail a finished route.
  if (NavigateBack(static_cast<uint32_t>(std::min<int64_t>(delta, UINT32_MAX)))) guard.Succeeded();
}

// Splits a page address into path and query. "/pages/a.html?x=1#top" gives "pages/a" and
// "x=1#top": the fragment travels with the query, the path is cut at the first ".html", and one
// leading slash is removed.
std::pair<QString, QString> AppPageManager::SplitPageUrl(const QString& url) {
  const QUrl parsed(url, QUrl::TolerantMode);
  QString query = parsed.query(QUrl::PrettyDecoded);
  if (parsed.hasFragment()) query += QLatin1Char('#') + parsed.fragment(QUrl::PrettyDecoded);
  QString path = parsed.path(QUrl::FullyDecoded);
  const int html = path.indexOf(QLatin1String(".html"));
  if (html >= 0) path.truncate(html);
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  return {path, query};
}

bool AppPageManager::IsPageExist(const QString& path) const {
  const domain::Applet& applet = VelTorService::GetInstance().applet_;
  // When the applet carries a package list, that list decides alone, even if it is empty; the file
  // lookup below serves only applets without one.
  if (applet.packages.is_array()) {
    for (const json& package : applet.packages) {
      const json pages = JsonUtil::GetValue(package, "pages");
      if (!pages.is_array()) continue;
      for (const json& entry : pages) {
        const QString text = JsonUtil::ToQString(entry);
        // An entry "pages/a" matches both "pages/a" and "pages/a.html".
        if (text == path || text + QStringLiteral(".html") == path) return true;
      }
    }
    return false;
  }
  const QString file = util::PathUtil::CurrentAppletCodeDir() + QLatin1Char('/') + path + QStringLiteral(".html");
  return AppPkgManager::GetInstance().IsPageInPackage(file.toStdString());
}

// Outside frameset mode any target is allowed. In frameset mode the path has to equal a tab's
// pagePath exactly, including case.
std::pair<bool, QString> AppPageManager::CheckReLaunchTarget(const domain::AppConfig& config, const QString& path) {
  const bool frameset = config.resizable && config.frameset && !config.tabBar.list.isEmpty();
  if (!frameset) return {true, QString()};
  for (const domain::TabBarItem& item : config.tabBar.list) {
    if (item.pagePath == path) return {true, QString()};
  }
  return {false, QStringLiteral("reLaunch a non-tabbar page in frameset mode")};
}

bool AppPageManager::IsTabPage(const QString& path) const {
  for (const domain::TabBarItem& item : util::AppletConfig().tabBar.list) {
    // Case is ignored, so "Pages/Home" counts as the tab "pages/home".
    if (item.pagePath.compare(path, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool AppPageManager::IsFramesetMode() const {
  const domain::AppConfig& config = util::AppletConfig();
  return config.resizable && config.frameset && !config.tabBar.list.isEmpty();
}

}  // namespace com::quandrel::veltor::manager
