// The page stack and the route operations that change it.
#include <QTimer>
#include <QUrlQuery>
#include <memory>

#include "app/script_literal.h"
#include "app/context_access.h"
#include "app/veltor_service.h"
#include "domain/log_category.h"
#include "app/memory_trim.h"
#include "manager/app_page_manager.h"

namespace com::quandrel::veltor::manager {

using nlohmann::json;
using service::VelTorService;
using util::ScriptLiteral;
using webview::VelTorWebView;

namespace {

// "pages/a.html" becomes "pages/a"; a path without ".html" comes back unchanged.
QString CutAtHtml(const QString& path) {
  const int html = path.indexOf(QLatin1String(".html"));
  return html >= 0 ? path.left(html) : path;
}

}  // namespace

void AppPageManager::NavigateTo(const QString& path, bool redirect, const QString& query, const QString& open_type) {
  // The id and the model are fixed before the package is requested, so the view made later in
  // OnNavigateToPackage carries the same ones.
  const PageModel model(domain::NextViewId(), CutAtHtml(path), QString(), open_type, query, domain::kPageNormal);
  LoadPackageFor(model, Guarded([this, redirect, model](bool failed) { OnNavigateToPackage(failed, redirect, model); }));
}

void AppPageManager::SwitchTab(const QString& path, const QString& query, const QString& open_type) {
  // The tab is already showing, so the route succeeds without a new route event. With a web page
  // on top this does not match, because its model holds the web address as its path.
  if (!page_stack_.empty() && page_stack_.back()->page_model_->path == path) {
    SucceedRoute();
    return;
  }
  if (path.isEmpty() || !IsTabPage(path)) {
    FailRoute();
    return;
  }
  ShowTabPage(path, open_type, query);
}

void AppPageManager::ShowTabPage(const QString& path, const QString& open_type, const QString& query) {
  // Tab pages stay in view_map_ after they leave the stack, so one that was opened before is shown
  // again instead of being loaded anew.
  for (const auto& [id, view] : view_map_) {
    if (view->page_model_->path != path) continue;
    CallOnAppRoute(open_type, id, path, query);
    PushView(view);
    // The web page goes on after its host, so that it lies above it on the stack as it did when it
    // was inserted.
    if (view->h5_webview_) PushView(view->h5_webview_);
    SucceedRoute();
    // The loop must end here: PushView may have erased entries from the map it is walking over.
    return;
  }
  const QList<domain::TabBarItem>& items = util::AppletConfig().tabBar.list;
  int tab_index = 0;
  for (int i = 0; i < items.size(); ++i) {
    // The first tab whose pagePath contains the path gives the index; with "pages/home" and
    // "pages/me", the path "pages/me" gives 1. If nothing matches, the index stays 0.
    if (items[i].pagePath.contains(path, Qt::CaseInsensitive)) {
      tab_index = i;
      break;
    }
  }
  // "pages/me" becomes "pages/me.html", while a path that already contains a dot is left alone.
  const QString tab_path = path.contains(QLatin1Char('.')) ? path : path + QStringLiteral(".html");
  const PageModel model(domain::NextViewId(), path, QString(), open_type, query, domain::kPageTab);
  LoadPackageFor(model, Guarded([this, model, tab_index, tab_path](bool failed) {
                   OnSwitchTabPackage(failed, model, tab_index, tab_path);
                 }));
}

void AppPageManager::ReLaunch(const QString& path, const QString& query, const QString& open_type) {
  if (!page_stack_.empty()) {
    // Only the top page is popped with its unloading deferred to the event; the pages under it are
    // disposed of at once. PopView also takes the top page out of the map, so the loop over the
    // cached pages below does not touch it.
    PopView(kPopReLaunch, true);
    while (!page_stack_.empty()) PopView(kPopReLaunch, false);
  }
  // What is left in the map are the cached tab pages.
  const auto cached = view_map_;
  // The map is emptied before the pages are disposed of, working from a copy, so lookups no longer
  // find pages that are on their way out.
  view_map_.clear();
  for (const auto& entry : cached) DisposePage(entry.second);
  page_stack_.clear();
  OpenFirstPage(path, query, open_type);
}

// Pops delta pages, or as many as it can when delta is 0 or larger than the stack. With four plain
// pages and a delta of 2, the first call to PopView and one turn of the loop leave two. A false
// result means nothing was popped and the event is still open for the caller to end.
bool AppPageManager::NavigateBack(uint32_t delta) {
  if (page_stack_.size() < 2) return false;
  PopView(kPopBack, true);
  uint32_t pops = 1;
  while (!page_stack_.empty() && (delta == 0 || pops < delta)) {
    const size_t before = page_stack_.size();
    PopView(kPopBack, false);
    if (page_stack_.size() == before) break;  // a tab page stays
    ++pops;
  }
  // Nothing is left to show, so the applet starts again at its resolved default page with its
  // start parameters.
  if (page_stack_.empty()) {
    const VelTorService& context = VelTorService::GetInstance();
    ReLaunch(domain::AppConfig::ResolvePagePath(context.app_config_, QString()), context.GetConfig().GetStartParams(),
             QStringLiteral("reLaunch"));
  } else {
    VelTorWebView* page = page_stack_.back();
    // The route event has to name the applet page. A web page's own model holds a web address as
    // its path and header text as its query.
    if (page && page->page_model_->kind == domain::kPageWebView) page = HostOf(page);
    if (page) {
      const PageModel& model = *page->page_model_;
      CallOnAppRoute(QStringLiteral("navigateBack"), model.id, model.path, model.query);
    }
    SucceedRoute();
  }
  emit NotifyOther(kHideTitleLoading, QVariant());
  return true;
}

// Goes back one step for the native back button. True means that a page was left or the web page
// moved in its own history. Unlike NavigateBack, it leaves ending the event to RunNativeRoad.
bool AppPageManager::GoBackOnePage() {
  if (page_stack_.empty()) return false;
  VelTorWebView* top = page_stack_.back();
  if (top->page_container_) {
    top->page_container_ = false;
    if (top->client()) top->client()->PageSubscribeHandler(QStringLiteral("closePageContainer"), QStringLiteral("{}"));
    VT_LOG(Debug) << "[focus] closePageContainer";
    return false;
  }
  if (page_stack_.size() == 1) {
    VT_LOG(Debug) << "[focus] remain == 1";
    return false;
  }
  const bool web_top = top->page_model_->kind == domain::kPageWebView;
  if (web_top) {
    const bool can_go_back = top->client() && top->client()->CanGoBack();
    VT_LOG(Debug) << "[focus] webview can go back: " << can_go_back;
    // The web page's own history is used up first; only then does the view itself leave the stack.
    if (can_go_back && top->client()->GoBack()) return true;
    // Two entries with a web page on top are a single applet page and its web page, so there is
    // nothing to go back to.
    if (page_stack_.size() == 2) return false;
  }
  current_event_->animation = 2;
  PopView(kPopBack, true);
  VelTorWebView* page = page_stack_.empty() ? nullptr : page_stack_.back();
  if (page && page->page_model_->kind == domain::kPageWebView) page = HostOf(page);
  if (page && page->page_model_->kind != domain::kPageNotFound) {
    const PageModel& model = *page->page_model_;
    CallOnAppRoute(QStringLiteral("navigateBack"), model.id, model.path, model.query);
  }
  emit NotifyOther(kHideTitleLoading, QVariant());
  return true;
}

void AppPageManager::PushView(VelTorWebView* view) {
  if (!view) return;
  // A tab page always becomes the bottom of the stack, so everything else is popped first. Earlier
  // tab pages only leave the stack and stay cached in the map, while plain pages are given up.
  if (view->page_model_->kind == domain::kPageTab && !page_stack_.empty()) {
    PopView(kPopSwitchTab, true);
    while (!page_stack_.empty()) PopView(kPopSwitchTab, false);
  }
  // A web page shares its host's id, so the map holds the host only; HostOf and PopView rely on
  // this. For a cached tab page that is shown again, emplace leaves the existing entry as it is.
  if (view->page_model_->kind != domain::kPageWebView) view_map_.emplace(view->page_model_->id, view);
  page_stack_.push_back(view);
  VT_LOG(Debug) << "push view: " << view->page_model_->kind << view->page_model_->path;
}

// Removes the top entry, and with a web page also the host under it, so one call can take two
// entries. The result says whether the top was a web page, not whether the pop worked;
// NavigateBack compares stack sizes for that.
bool AppPageManager::PopView(int32_t pop_type, bool defer_unload) {
  if (page_stack_.empty()) return false;
  VelTorWebView* top = page_stack_.back();
  // Copied because the kind and id are still needed after the view may have been disposed of.
  const PageModel model = *top->page_model_;
  if (pop_type == kPopBack && model.kind == domain::kPageTab) {
    VT_LOG(Error) << "back on tab";
    return false;
  }
  page_stack_.pop_back();
  VelTorWebView* host = nullptr;
  bool host_allowed = false;
  if (model.kind == domain::kPageWebView) {
    auto found = view_map_.find(model.id);
    if (found != view_map_.end()) {
      host = found->second;
      host_allowed = CanPopView(model.id, pop_type, host->page_model_->kind, nullptr);
      // The host leaves the stack even when it may not be destroyed. On a tab switch, a tab page
      // thus stays in the map together with its web page, ready for ShowTabPage.
      if (!page_stack_.empty() && page_stack_.back() == host) page_stack_.pop_back();
      if (host_allowed) view_map_.erase(found);
    }
  }
  const bool allowed = CanPopView(0, pop_type, model.kind, host);
  if (allowed) {
    if (defer_unload) {
      // With deferral the view is not disposed of here; the flag on the event is all that records
      // that the previous page is still to be unloaded.
      if (current_event_) current_event_->unloadPrevious = true;
    } else if (host) {
      // The pair goes as one: the host takes its web-page view with it.
      if (host_allowed) DisposePage(host);
    } else {
      DisposePage(top);
    }
    view_map_.erase(model.id);
  }
  return model.kind == domain::kPageWebView;
}

// Tells whether a popped view may be given up, not whether it may leave the stack. On a tab
// switch, a tab page and a web page hosted by one are both kept.
bool AppPageManager::CanPopView(int64_t /*id*/, int32_t pop_type, int32_t kind, VelTorWebView* host) const {
  switch (pop_type) {
    case kPopReLaunch:
    case kPopRedirect:
      return true;
    case kPopBack:
      if (kind == domain::kPageTab) {
        VT_LOG(Error) << "back on tab";
        return false;
      }
      return true;
    case kPopSwitchTab:
      if (kind == domain::kPageTab) return false;
      if (kind == domain::kPageWebView && host) return host->page_model_->kind != domain::kPageTab;
      if (host) VT_LOG(Critical) << "page_type:" << kind << "is not webview, parent_webview is not nullptr";
      return true;
    default:
      VT_LOG(Error) << "invalid pop_type:" << pop_type;
      return false;
  }
}

// Once per view: the page hears "pageonunload" first; its browsers close and the view goes
// once that script has run, or after a grace period when the page does not answer.
void AppPageManager::UnloadPage(VelTorWebView* view) {
  if (!view || view->unloaded_) return;
  // Set before anything else so that a second call for the same view returns at once.
  view->unloaded_ = true;
  view->hide();
  QPointer<VelTorWebView> alive(view);
  auto done = std::make_shared<bool>(false);
  // The default argument lets one closure serve both the script's answer and the timer. Whichever
  // comes second finds the shared flag set, or the view already gone, and does nothing.
  auto close = [alive, done](const QVariant& = QVariant()) {
    if (*done || !alive) return;
    *done = true;
    if (alive->client()) alive->client()->CloseAllBrowsers(true);
    alive->deleteLater();
  };
  if (view->client() && !view->client()->IsClosing()) {
    const QString script = QStringLiteral("VelChatJSBridge.subscribeHandler(") +
                           ScriptLiteral::Text(QStringLiteral("pageonunload")) + QStringLiteral(",{},") +
                           ScriptLiteral::Text(QString::number(view->page_model_->id)) + QStringLiteral(");");
    view->client()->ExecuteJS(script, close);
    // The view is the timer's context, so the timer falls away if the view is destroyed first.
    QTimer::singleShot(kUnloadGraceMs, view, [close] { close(); });
  } else {
    close();
  }
}

void AppPageManager::DisposePage(VelTorWebView* view) {
  if (!view) return;
  if (VelTorWebView* child = view->h5_webview_) {
    // The link is cut before the child is unloaded, so the host never points to a view that is
    // about to be deleted.
    view->h5_webview_ = nullptr;
    UnloadPage(child);
  }
  UnloadPage(view);
  // What the page held is freed as it goes; the heap gives it back once things are quiet.
  util::MemoryTrim::Soon();
}

// Gives the applet page the user is on, even while its web page covers it. The result is null for
// an empty stack and for a web page whose host is no longer in the map.
VelTorWebView* AppPageManager::GetTopPage() const {
  if (page_stack_.empty()) return nullptr;
  VelTorWebView* top = page_stack_.back();
  if (top && top->page_model_->kind == domain::kPageWebView) return HostOf(top);
  return top;
}

VelTorWebView* AppPageManager::HostOf(VelTorWebView* view) const {
  if (!view) return nullptr;
  auto found = view_map_.find(view->page_model_->id);
  return found == view_map_.end() ? nullptr : found->second;
}

}  // namespace com::quandrel::veltor::manager
