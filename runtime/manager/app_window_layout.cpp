/*
 * Shared base of the window's layout strategies: it reads the applet's configuration to choose an
 * arrangement and works on the window's widgets through the window pointer. Column reports combine
 * a column's current view with heights from the strategy's own GetPageHeight, and LessTitleBar
 * supplies the title bar deduction for such heights.
 */
#include "manager/app_window_layout.h"

#include <QStackedWidget>
#include <QTimer>

#include "app/context_access.h"
#include "app/veltor_service.h"
#include "manager/app_window.h"
#include "storage/package_store.h"
#include "widgets/tab_bar_widget.h"
#include "widgets/vel_page_widget.h"
#include "widgets/vel_title_bar_widget.h"

namespace com::quandrel::veltor::manager {

bool AppWindowLayout::TabBarAvailable() { return widgets::TabBarWidget::NativeBarInUse(); }

bool AppWindowLayout::WantsFrameset() {
  const domain::AppConfig& config = util::AppletConfig();
  return config.resizable && config.frameset && !config.tabBar.list.isEmpty();
}

// The match is exact: a path carrying a query or an extra leading slash is not a tab page.
bool AppWindowLayout::IsTabPagePath(const QString& path) {
  for (const domain::TabBarItem& item : util::AppletConfig().tabBar.list) {
    if (item.pagePath == path) return true;
  }
  return false;
}

// A null view comes back as null.
webview::VelTorWebView* AppWindowLayout::Shown(webview::VelTorWebView* view) {
  return (view != nullptr && view->h5_webview_ != nullptr) ? view->h5_webview_ : view;
}

void AppWindowLayout::AddToColumn(widgets::VelPageWidget* column, webview::VelTorWebView* view) {
  column->Stack()->addWidget(view);
  column->OnViewChanged(view);
}

nlohmann::json AppWindowLayout::ColumnInfo(widgets::VelPageWidget* column, int width) const {
  webview::VelTorWebView* view = window_->CurrentPageView(column);
  // Cancels a pending resize timeout, so this const query still changes the window's state.
  window_->resize_timer()->stop();
  // An empty column reports a default page instead of failing.
  const domain::PageModel page = view != nullptr ? *view->page_model_ : domain::PageModel();
  nlohmann::json size = {{"screenWidth", window_->width()},
                         {"screenHeight", window_->height()},
                         {"windowWidth", width},
                         {"windowHeight", GetPageHeight(page)}};
  return {{"size", std::move(size)}, {"webviewId", std::to_string(page.id)}};
}

void AppWindowLayout::HideTabBar() {
  // The flag is set before the refresh, which lays the pages out again.
  window_->set_tab_bar_hidden(true);
  window_->tab_bar()->hide();
  window_->RefreshPageLayout();
}

void AppWindowLayout::SelectStartTab() const {
  const service::VelTorService& context = service::VelTorService::GetInstance();
  const QString start = service::PackageStore::GetStartPagePath(context.GetConfig());
  window_->tab_bar()->SelectTab(domain::AppConfig::ResolvePagePath(context.app_config_, start));
}

// With height 800 and a 40 pixel title bar, "default" gives 758, while "custom" on an ordinary
// page gives 798.
int AppWindowLayout::LessTitleBar(int height, const domain::PageModel& page, const QString& style) const {
  const bool shows_title_bar = style == QLatin1String("customV2") || style == QLatin1String("default") ||
                               (style == QLatin1String("custom") && page.kind == domain::kPageWebEntry);
  // isHidden() is false for a bar whose window is merely not shown yet, so its height still counts
  // then.
  if (!window_->title_bar()->isHidden() && shows_title_bar) height -= window_->title_bar()->height();
  return height - 2;
}

}  // namespace com::quandrel::veltor::manager
