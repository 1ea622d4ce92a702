/*
 * Arranges an ordinary window around a single page column: it works out page sizes, brings page
 * views in and out, and keeps the title bar and tab bar in step with the page on show. A page
 * change runs through ShowPage, which updates the tab bar, puts the view in the column, styles the
 * title bar and starts the window's animation, whose callbacks finish the change in SwitchToView
 * and DropOtherViews. The widgets and their state belong to the window. Several methods do nothing
 * or return a neutral value until the window is running.
 */
#include "manager/app_stacked_layout.h"

#include <QGridLayout>
#include <QStackedLayout>
#include <QPointer>
#include <QStackedWidget>

#include "app/veltor_service.h"
#include "manager/app_window.h"
#include "widgets/bar_style.h"
#include "widgets/loading_page.h"
#include "widgets/tab_bar_widget.h"
#include "widgets/vel_page_widget.h"
#include "widgets/vel_title_bar_widget.h"

namespace com::quandrel::veltor::manager {

namespace {

bool WindowRunning(const AppWindow* window) { return window->state() == AppWindow::kRunning; }

}  // namespace

void AppStackedLayout::SetNaviType(NaviType navi_type) { window()->title_bar()->SetPageStyle(nullptr, navi_type); }

// Returns 0 until the window runs. The tab bar's height comes off only when this page shows the
// bar: with a window 800 high and a bar 50 high, a tab page with its bar visible hands 750 to
// LessTitleBar, another page 800.
int AppStackedLayout::GetPageHeight(const domain::PageModel& page) const {
  if (!WindowRunning(window())) return 0;
  int height = window()->height();
  if (!IsTabBarHidden(page)) height -= window()->tab_bar()->height();
  return LessTitleBar(height, page, widgets::BarStyle::ForPage(QString())->navigationStyle);
}

void AppStackedLayout::ShowBlankLoading() {
  window()->content_stack()->setCurrentWidget(window()->loading_page());
  window()->loading_page()->ShowWithoutInfo();
}

void AppStackedLayout::SetPageTitle(const QString& title, webview::VelTorWebView* view) {
  if (!WindowRunning(window())) return;
  window()->title_bar()->SetTitle(widgets::VelTitleBarWidget::GetPageTitle(title, view));
}

bool AppStackedLayout::IsTabBarHidden(const domain::PageModel& page) const {
  if (!WindowRunning(window())) return false;
  // A page that is no tab page, or a tab bar that is unavailable or has no items, counts as hidden
  // whatever the window's own flag says; the flag decides only for a tab page with a filled bar.
  if (page.kind != domain::kPageTab || !TabBarAvailable() || window()->tab_bar()->Items().empty()) return true;
  return window()->tab_bar_hidden();
}

void AppStackedLayout::SetNavigationBarTitle(const QString& text) { window()->title_bar()->SetTitle(text); }

QList<nlohmann::json> AppStackedLayout::GetWindowInfo() {
  QList<nlohmann::json> infos;
  if (!WindowRunning(window()) || window()->main_column()->Stack()->count() == 0) return infos;
  infos.append(ColumnInfo(window()->main_column(), GetMainColumnWidth()));
  return infos;
}

void AppStackedLayout::ApplyPageStyle(webview::VelTorWebView* view, NaviType navi_type) {
  if (!WindowRunning(window()) || !window()->title_bar_inited()) return;
  widgets::VelTitleBarWidget* title_bar = window()->title_bar();
  title_bar->SetNavigationBarColor(widgets::VelTitleBarWidget::GetPageNavigationBarColor(view));
  title_bar->SetPageStyle(view, navi_type);
  title_bar->SetTitle(widgets::VelTitleBarWidget::GetPageTitle(QString(), view));
}

void AppStackedLayout::ShowPage(webview::VelTorWebView* view, NaviType navi_type, int transition) {
  UpdateTabBar(*view->page_model_);
  widgets::VelPageWidget* column = window()->main_column();
  // Must be read before AddToColumn changes the stack, or the first page could not be told from a
  // later one.
  const bool was_empty = column->Stack()->count() == 0;
  webview::VelTorWebView* shown = Shown(view);
  AddToColumn(column, shown);
  ApplyPageStyle(view, navi_type);
  // Adding to a stack that has pages leaves its current page unchanged, so this is still the
  // outgoing view. The first page has no predecessor and stands in as its own old view.
  auto* old = was_empty ? shown : qobject_cast<webview::VelTorWebView*>(column->Stack()->currentWidget());
  // The animation may call back after the view has been deleted; the guarded pointer is null by
  // then and the callback does nothing.
  QPointer<webview::VelTorWebView> guarded(shown);
  window()->AnimatePage(
      shown, old, transition,
      [this, guarded, transition] {
        if (guarded) SwitchToView(guarded, transition);
      },
      [this, guarded] {
        if (guarded) DropOtherViews(guarded);
      });
}

void AppStackedLayout::SwitchToView(webview::VelTorWebView* view, int transition) {
  widgets::VelPageWidget* column = window()->main_column();
  // The view may have left the column before the animation calls back, and a stack can only make
  // current a widget it holds.
  if (column->Stack()->indexOf(view) < 0) return;
  column->Stack()->setCurrentWidget(view);
  // Going back, the old view stays in front while it slides out.
  if (transition == 2) column->ShowOtherPage(view);
}

void AppStackedLayout::DropOtherViews(webview::VelTorWebView* view) {
  widgets::VelPageWidget* column = window()->main_column();
  if (column->Stack()->indexOf(view) < 0) return;
  // Made current before the others go, so that removing them does not make the stack pick another
  // page to show.
  column->Stack()->setCurrentWidget(view);
  column->RemoveOtherPages(view);
}

void AppStackedLayout::UpdateTabBar(const domain::PageModel& page) {
  if (!WindowRunning(window()) || !TabBarAvailable()) return;
  window()->tab_bar()->SetTabBarVisible(page, !IsTabBarHidden(page));
}

void AppStackedLayout::InitTabBar() {
  if (!TabBarAvailable()) return;
  window()->tab_bar()->Init(false);
  SelectStartTab();
}

void AppStackedLayout::Arrange() {
  if (!TabBarAvailable()) return;
  if (service::VelTorService::GetInstance().app_config_.tabBar.position != QLatin1String("top")) return;
  QGridLayout* grid = window()->grid_layout();
  // Swaps the rows set in AppWindow::BuildWidgets: the tab bar moves from row 1 to row 0 and the
  // column from 0 to 1. Both leave the grid first, so they never share a cell.
  grid->removeWidget(window()->tab_bar());
  grid->removeWidget(window()->main_column());
  grid->addWidget(window()->tab_bar(), 0, 0);
  grid->addWidget(window()->main_column(), 1, 0);
}

int AppStackedLayout::GetMainColumnWidth() const {
  // A portrait column takes its width from the window's height, not its width: a height of 800
  // gives 410.
  if (service::VelTorService::GetInstance().GetConfig().GetOrientation() == QLatin1String("portrait")) {
    return AppWindow::PortraitWidth(window()->height());
  }
  return window()->width();
}

}  // namespace com::quandrel::veltor::manager
