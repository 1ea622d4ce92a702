/*
 * Arranges a frameset window as one grid row and sends each page to the tab column or the main
 * column according to its path. Arrange builds the row; ShowPage then replaces the page in the
 * target column and refreshes the bars through UpdateTabBar, ApplyPageStyle and
 * ApplyNavigationBar. The grid itself holds the split and the order of the columns: SetStretch and
 * Swap change it, and the width queries read it back through GridColumnOf. No second copy of that
 * state is kept here, so a width asked for after a swap or a new split follows the grid.
 */
#include "manager/app_frameset_layout.h"

#include <QGridLayout>
#include <QStackedWidget>

#include "app/context_access.h"
#include "app/veltor_service.h"
#include "manager/app_window.h"
#include "widgets/bar_style.h"
#include "widgets/tab_bar_widget.h"
#include "widgets/vel_navigation_bar_widget.h"
#include "widgets/vel_page_widget.h"
#include "widgets/vel_title_bar_widget.h"

namespace com::quandrel::veltor::manager {

namespace {

// Gate for the callers below: until the window runs, their queries answer 0 or an empty list and
// their updates change nothing.
bool Running(const AppWindow* window) { return window->state() == AppWindow::kRunning; }

}  // namespace

bool AppFramesetLayout::IsTabPage(const domain::PageModel& page) { return IsTabPagePath(page.path); }

void AppFramesetLayout::SetNaviType(NaviType navi_type) {
  // Concerns the main column alone, and only while it holds a page: ShowPage hides the bar of an
  // empty main column.
  widgets::VelPageWidget* main = window()->main_column();
  if (main->Stack()->count() > 0) main->NavigationBar()->SetPageStyle(navi_type);
}

int AppFramesetLayout::GetPageHeight(const domain::PageModel& page) const {
  if (!Running(window())) return 0;
  widgets::VelPageWidget* column = IsTabPage(page) ? window()->tab_column() : window()->main_column();
  // Each column has a navigation bar of its own, so the height taken off is that of the bar above
  // this page; LessTitleBar then adjusts the rest for the page's navigation style.
  const int height = window()->height() - column->NavigationBar()->height();
  return LessTitleBar(height, page, widgets::BarStyle::ForPage(page.path)->navigationStyle);
}

int AppFramesetLayout::GridColumnOf(QWidget* widget) const {
  QGridLayout* grid = window()->grid_layout();
  int row = 0;
  int column = -1;
  int row_span = 0;
  int column_span = 0;
  const int index = grid->indexOf(widget);
  // indexOf gives -1 for a widget outside the grid, and that -1 is passed on as the column.
  if (index < 0) return -1;
  grid->getItemPosition(index, &row, &column, &row_span, &column_span);
  return column;
}

void AppFramesetLayout::SetStretch(int stretch) {
  // A share outside 20 to 80 is ignored, not clamped, so the split stays as it was. A stretch of
  // 30 gives the main column 30 and the tab column 70. Both columns must already be in the grid,
  // as after Arrange, because their positions are looked up there.
  if (stretch < 20 || stretch > 80) return;
  QGridLayout* grid = window()->grid_layout();
  grid->setColumnStretch(GridColumnOf(window()->tab_column()), 100 - stretch);
  grid->setColumnStretch(GridColumnOf(window()->main_column()), stretch);
  window()->RefreshPageLayout();
}

void AppFramesetLayout::Swap() {
  QGridLayout* grid = window()->grid_layout();
  const int tab_index = grid->indexOf(window()->tab_column());
  const int main_index = grid->indexOf(window()->main_column());
  if (tab_index < 0 || main_index < 0) return;
  // Both positions are copied before either widget is removed, since a removed widget has no
  // position left to read. The stretch factors belong to grid columns and not to widgets, so they
  // stay behind: with 40 on grid column 2 and 60 on grid column 4, the tab column moves to 4 and
  // now gets the 60.
  int tab[4];
  int main[4];
  grid->getItemPosition(tab_index, &tab[0], &tab[1], &tab[2], &tab[3]);
  grid->getItemPosition(main_index, &main[0], &main[1], &main[2], &main[3]);
  grid->removeWidget(window()->tab_column());
  grid->removeWidget(window()->main_column());
  grid->addWidget(window()->tab_column(), main[0], main[1], main[2], main[3]);
  grid->addWidget(window()->main_column(), tab[0], tab[1], tab[2], tab[3]);
  window()->RefreshPageLayout();
}

int AppFramesetLayout::GetPageWidth(const domain::PageModel& page) const {
  return IsTabPage(page) ? GetTabColumnWidth() : GetMainColumnWidth();
}

void AppFramesetLayout::SetPageTitle(const QString& title, webview::VelTorWebView* view) {
  if (!Running(window()) || view == nullptr) return;
  // The window's bar keeps the applet's name; the column that shows the page takes its title.
  for (widgets::VelPageWidget* column : {window()->tab_column(), window()->main_column()}) {
    // A column may show the view itself or the one Shown returns for it, so both are compared. A
    // page that neither column shows changes no title.
    const webview::VelTorWebView* shown = CurrentPageOf(column);
    if (shown != nullptr && (shown == view || shown == Shown(view))) {
      column->NavigationBar()->SetTitle(widgets::VelTitleBarWidget::GetPageTitle(title, view));
    }
  }
}

bool AppFramesetLayout::IsTabBarHidden(const domain::PageModel& /*page*/) const {
  // The answer is the same for every page here: the flag belongs to the window.
  return window()->tab_bar_hidden();
}

void AppFramesetLayout::SetNavigationBarTitle(const QString& text) {
  window()->main_column()->NavigationBar()->SetTitle(text);
}

QList<nlohmann::json> AppFramesetLayout::GetWindowInfo() {
  QList<nlohmann::json> infos;
  if (!Running(window())) return infos;
  // An empty column is left out, so the list has zero to two entries, the main column before the
  // tab column.
  if (window()->main_column()->Stack()->count() > 0) {
    infos.append(ColumnInfo(window()->main_column(), GetMainColumnWidth()));
  }
  if (window()->tab_column()->Stack()->count() > 0) {
    infos.append(ColumnInfo(window()->tab_column(), GetTabColumnWidth()));
  }
  return infos;
}

void AppFramesetLayout::ApplyPageStyle(webview::VelTorWebView* view, NaviType /*navi_type*/) {
  if (!Running(window()) || !window()->title_bar_inited()) return;
  // The same colours go to the window's title bar and to the bar of the page's own column; the
  // other column keeps its colours.
  const QStringList colours = widgets::VelTitleBarWidget::GetPageNavigationBarColor(view);
  window()->title_bar()->SetNavigationBarColor(colours);
  widgets::VelPageWidget* column =
      view->page_model_->kind == domain::kPageTab ? window()->tab_column() : window()->main_column();
  column->NavigationBar()->SetNavigationBarColor(colours);
  // The title bar never shows back or home buttons here: each column's bar does.
  window()->title_bar()->SetPageStyle(view, webview::VelTorWebView::kNaviNone);
}

void AppFramesetLayout::ShowPage(webview::VelTorWebView* view, NaviType navi_type, int /*transition*/) {
  const domain::PageModel& page = *view->page_model_;
  UpdateTabBar(page);
  widgets::VelPageWidget* main = window()->main_column();
  const bool tab_page = IsTabPage(page);
  // A tab page also clears the main column, whose page belonged to the previous tab page's flow.
  // With the main column empty its bar is hidden, and ApplyNavigationBar shows it again for the
  // next page that goes there.
  if (tab_page) main->RemovePage(CurrentPageOf(main));
  if (main->Stack()->count() == 0) main->NavigationBar()->hide();
  widgets::VelPageWidget* target = tab_page ? window()->tab_column() : main;
  // The old page leaves before the new one is added, which keeps the column at one view.
  target->RemovePage(CurrentPageOf(target));
  AddToColumn(target, Shown(view));
  target->Stack()->setCurrentWidget(Shown(view));
  ApplyPageStyle(view, navi_type);
  ApplyNavigationBar(view, navi_type);
}

webview::VelTorWebView* AppFramesetLayout::CurrentPageOf(widgets::VelPageWidget* column) const {
  return window()->CurrentPageView(column);
}

void AppFramesetLayout::UpdateTabBar(const domain::PageModel& page) {
  if (!Running(window()) || !TabBarAvailable()) return;
  window()->tab_bar()->SetTabBarVisible(page, !IsTabBarHidden(page));
}

void AppFramesetLayout::ApplyNavigationBar(webview::VelTorWebView* view, NaviType navi_type) {
  widgets::VelPageWidget* column = window()->tab_column();
  if (!IsTabPage(*view->page_model_)) {
    column = window()->main_column();
    // Undoes the hiding in ShowPage. The tab column's bar needs no such call, as Arrange shows it
    // and ShowPage leaves it visible.
    column->NavigationBar()->show();
  }
  column->NavigationBar()->SetPageStyle(navi_type);
  column->NavigationBar()->SetTitle(widgets::VelTitleBarWidget::GetPageTitle(QString(), view));
}

void AppFramesetLayout::InitTabBar() {
  if (!TabBarAvailable()) return;
  window()->tab_bar()->Init(true);
  SelectStartTab();
}

void AppFramesetLayout::Arrange() {
  window()->tab_column()->InitNavigationBar();
  window()->main_column()->InitNavigationBar();
  QGridLayout* grid = window()->grid_layout();
  // addWidget does not move an item that is already in the grid, so the widgets are taken out
  // first. Removing them from the layout does not delete them.
  grid->removeWidget(window()->tab_bar());
  grid->removeWidget(window()->main_column());
  grid->removeWidget(window()->tab_column());
  grid->addWidget(window()->tab_bar(), 0, kTabBarColumn);
  grid->addWidget(window()->left_line(), 0, 1);
  grid->addWidget(window()->tab_column(), 0, kTabPageColumn);
  grid->addWidget(window()->right_line(), 0, 3);
  grid->addWidget(window()->main_column(), 0, kMainPageColumn);
  window()->left_line()->show();
  window()->right_line()->show();
  window()->tab_column()->show();
  // The two factors add up to 100: a configured 60 leaves 40 for the tab column. SetStretch keeps
  // the same sum.
  const int main_stretch = util::AppletConfig().mainStretch;
  grid->setColumnStretch(kTabPageColumn, 100 - main_stretch);
  grid->setColumnStretch(kMainPageColumn, main_stretch);
  window()->tab_column()->NavigationBar()->show();
  window()->title_bar()->SetTitle(service::VelTorService::GetInstance().applet_.name);
}

float AppFramesetLayout::SharedWidth() const {
  float width = static_cast<float>(window()->width() - 2);
  // The tab bar takes width only while neither the configuration nor the window hides it.
  if (!util::AppletConfig().hideTabbar && !window()->tab_bar_hidden()) {
    width -= static_cast<float>(window()->tab_bar()->width());
  }
  return width;
}

int AppFramesetLayout::ColumnWidth(QWidget* column) const {
  QGridLayout* grid = window()->grid_layout();
  const float tab = static_cast<float>(grid->columnStretch(GridColumnOf(window()->tab_column())));
  const float main = static_cast<float>(grid->columnStretch(GridColumnOf(window()->main_column())));
  // Guards the division when neither column has a stretch factor. Otherwise the shared width is
  // split in proportion and cut to whole pixels: a window 1002 wide with a tab bar of 100 shares
  // 900, so factors 40 and 60 give 360 and 540.
  if (tab + main <= 0) return 0;
  const float own = column == window()->tab_column() ? tab : main;
  return static_cast<int>(SharedWidth() * own / (tab + main));
}

int AppFramesetLayout::GetTabColumnWidth() const { return ColumnWidth(window()->tab_column()); }

int AppFramesetLayout::GetMainColumnWidth() const { return ColumnWidth(window()->main_column()); }

}  // namespace com::quandrel::veltor::manager
