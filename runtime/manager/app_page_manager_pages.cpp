// Page views: the preloaded view, the creation of a page once its package is present, the
// tab pages' "onTabItemTap", and the scripts of the built-in error page.
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "app/path_util.h"
#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "manager/app_page_manager.h"
#include "webview/page_url.h"

namespace com::quandrel::veltor::manager {

using service::VelTorService;
using util::ScriptLiteral;
using webview::VelTorWebView;

// Ties a continuation to the event that is current when this is called. If no event is current
// then, the weak pointer stays empty and the continuation can never run. An answer that comes too
// late is dropped without a word, so code that needs an outcome must not count on being called.
AppPageManager::Continuation AppPageManager::Guarded(Continuation continuation) {
  // A continuation answers the event that asked for it, and only while that event runs.
  std::weak_ptr<RouteEvent> asked = current_event_;
  // The weak pointers keep neither side alive: the manager may be destroyed, or the event
  // released, before the package answer arrives.
  QPointer<AppPageManager> self(this);
  return [self, asked, continuation = std::move(continuation)](bool failed) {
    std::shared_ptr<RouteEvent> event = asked.lock();
    if (!self || !event || event != self->current_event_ || event->ended) return;
    continuation(failed);
  };
}

// Reached from NavigateTo through Guarded, which is why current_event_ can be used here without a
// null check.
void AppPageManager::OnNavigateToPackage(bool failed, bool redirect, const PageModel& model) {
  if (failed) {
    FailRoute();
    return;
  }
  // The replaced page has to leave the stack before FillPageTexts runs, because the referrer is
  // read from the top of the stack. With pages A and B and a redirect from B to C, C gets A as its
  // referrer.
  if (redirect) PopView(kPopRedirect, true);
  VelTorWebView* view = CreatePageView(model);
  FillPageTexts(view, model.path);
  current_event_->awaitedViewId = view->page_model_->id;
  PushView(view);
}

void AppPageManager::OnSwitchTabPackage(bool failed, const PageModel& model, int tab_index, const QString& tab_path) {
  if (failed) {
    FailRoute();
    return;
  }
  // The view is made on a later turn of the event loop, so the check that Guarded made has to be
  // made again: the event may have ended or been replaced meanwhile. The manager is the timer's
  // context object, so the call is dropped if the manager is destroyed first.
  std::weak_ptr<RouteEvent> asked = current_event_;
  QTimer::singleShot(0, this, [this, asked, model, tab_index, tab_path] {
    std::shared_ptr<RouteEvent> event = asked.lock();
    if (!event || event != current_event_ || event->ended) return;
    CreateTabPage(model, tab_index, tab_path);
  });
}

void AppPageManager::CreateTabPage(const PageModel& model, int tab_index, const QString& tab_path) {
  VelTorWebView* view = CreatePageView(model);
  FillPageTexts(view, model.path);
  const int64_t page_id = view->page_model_->id;
  // The id is captured instead of the view, so OnTabItemTap can look it up and notice that the
  // page has gone.
  connect(view, &VelTorWebView::DOMContentLoaded, this,
          [this, page_id, tab_index, tab_path] { OnTabItemTap(page_id, tab_index, tab_path); });
  current_event_->awaitedViewId = page_id;
  PushView(view);
}

VelTorWebView* AppPageManager::CreatePageView(const PageModel& model) {
  PageWindow* window = Window();
  return CreateVelTorWebview(page_container_, model, window->GetPageWidth(model), window->GetPageHeight(model));
}

// Must run before the new view is pushed; afterwards the view would find itself on top and become
// its own referrer. With an empty stack the referrer fields are left untouched.
void AppPageManager::FillPageTexts(VelTorWebView* view, const QString& page_path) {
  if (VelTorWebView* top = page_stack_.empty() ? nullptr : page_stack_.back()) {
    view->referrer_path_ = top->page_model_->FullPath();
    view->referrer_title_ = top->title_;
  }
  const VelTorService& context = VelTorService::GetInstance();
  QString title;
  if (const std::shared_ptr<domain::PageStyle>& style = context.app_config_.window) {
    std::shared_ptr<domain::PageStyle> own = style->pageStyles.value(page_path);
    // The page's own title wins, then the window's, then the applet's name. A page without a title
    // in a window titled "Shop" becomes "Shop"; if both are empty, the applet's name is used.
    title = own && !own->navigationBarTitleText.isEmpty() ? own->navigationBarTitleText : style->navigationBarTitleText;
  }
  view->title_ = title.isEmpty() ? context.applet_.name : title;
}

void AppPageManager::OnTabItemTap(int64_t page_id, int tab_index, const QString& tab_path) {
  // The page can have been closed and taken out of the map before its content finished loading.
  if (view_map_.find(page_id) == view_map_.end()) return;
  // One space after the colon that follows "pagePath", as the service scripts have it.
  const QString text = QStringLiteral("{\"index\":") + QString::number(tab_index) + QStringLiteral(",\"pagePath\": ") +
                       ScriptLiteral::Text(tab_path) + QStringLiteral(",\"text\":\"\"}");
  PublishToService(QStringLiteral("onTabItemTap"), text, QString::number(page_id));
}

void AppPageManager::CreatePreloadView(QWidget* parent) {
  // The view has no path yet, and without a parent its size is 0 by 0; CreateVelTorWebview gives
  // it its real size and model when it is taken into use.
  const PageModel model(domain::NextViewId(), QString(), QString(), QString(), QString(), domain::kPagePreloaded);
  preload_view_ = new VelTorWebView(parent, model, parent ? parent->width() : 0, parent ? parent->height() : 0);
}

VelTorWebView* AppPageManager::CreateVelTorWebview(QWidget* parent, const PageModel& page_model, int width,
                                                   int height) {
  VelTorWebView* view = preload_view_;
  if (view) {
    // The pointer is cleared at hand-over so that no second page can take the same view, and so
    // that CreatePreloadViewAfter sees that a replacement is needed.
    preload_view_ = nullptr;
    view->resize(width, height);
    view->LoadPage(page_model);
  } else {
    view = new VelTorWebView(parent, page_model, width, height);
  }
  CreatePreloadViewAfter(view, parent);
  return view;
}

// Prepares the next preloaded view when the given view has loaded its content, or after
// kPreloadAfterMs if that takes longer. The shared flag lets only the first of the two triggers
// act.
void AppPageManager::CreatePreloadViewAfter(VelTorWebView* view, QWidget* parent) {
  QPointer<QWidget> container(parent);
  auto done = std::make_shared<bool>(false);
  // The connection lives behind a shared pointer because the lambda must be able to disconnect it,
  // yet it is known only after connect returns.
  auto loaded = std::make_shared<QMetaObject::Connection>();
  auto make = [this, container, done, loaded] {
    if (*done) return;
    *done = true;
    disconnect(*loaded);
    // Several pages may be waiting at once, so another call may already have filled the slot. If
    // the container has been destroyed it reads as null, which CreatePreloadView accepts.
    if (preload_view_ == nullptr) CreatePreloadView(container.data());
  };
  *loaded = connect(view, &VelTorWebView::DOMContentLoaded, this, make);
  QTimer::singleShot(kPreloadAfterMs, this, make);
}

QString AppPageManager::ScriptsBaseUrl() {
  return webview::PageUrl::FromLocalPath(util::PathUtil::ResourcesDir(QStringLiteral("scripts/__veltor_scripts__")))
      .toString(QUrl::FullyEncoded);
}

QString AppPageManager::LanguageScript(const char* key) {
  return QStringLiteral("window.__veltor_language__ = ") + ScriptLiteral::Text(tr("language", "global")) +
         QStringLiteral(";window.__veltor_language_data__ = ") + ScriptLiteral::JsonText(tr(key)) + QLatin1Char(';');
}

void AppPageManager::RunBlockedDomainScripts(VelTorWebView* view, const QString& refused, const QString& outcome) {
  if (!view || !view->client()) return;
  const QUrl url(refused, QUrl::TolerantMode);
  // Only scheme and host are shown to the user's error page; port, path and query are left out.
  const QString origin = url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyDecoded);
  view->client()->ExecuteJS(LanguageScript("unableOpenPage"));
  view->client()->ExecuteJS(QStringLiteral("window.setData('DOMAIN_ERROR', ") + ScriptLiteral::Text(outcome) +
                            QStringLiteral(", ") + ScriptLiteral::Text(origin) + QStringLiteral(");"));
}

void AppPageManager::RunMissingPageScripts(VelTorWebView* view) {
  if (!view || !view->client()) return;
  view->client()->ExecuteJS(LanguageScript("pageNotExists"));
  view->client()->ExecuteJS(QStringLiteral("window.setData('PATH_NOT_EXISTS', '', '');"));
}

}  // namespace com::quandrel::veltor::manager
