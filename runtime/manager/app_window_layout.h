#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include "domain/page_model.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::widgets {
class VelPageWidget;
}

namespace com::quandrel::veltor::manager {

class AppWindow;

// How the applet window arranges its page columns: where a page view goes, how large a page
// is, which bar shows a page's title and buttons, the tab bar, and the window information
// reported to the service scripts. The strategies keep no state of their own; everything
// lives in the window and its widgets.
class AppWindowLayout {
 public:
  using NaviType = webview::VelTorWebView::NaviType;

  explicit AppWindowLayout(AppWindow* window) : window_(window) {}
  virtual ~AppWindowLayout() = default;
  AppWindowLayout(const AppWindowLayout&) = delete;
  AppWindowLayout& operator=(const AppWindowLayout&) = delete;

  virtual void SetNaviType(NaviType navi_type) = 0;
  virtual int GetPageHeight(const domain::PageModel& page) const = 0;
  virtual void SetStretch(int stretch) = 0;
  virtual void Swap() = 0;
  virtual void ShowBlankLoading() = 0;
  virtual void SetPageTitle(const QString& title, webview::VelTorWebView* view) = 0;
  // Hides the tab bar until "showTabBar"; the page columns take its room.
  virtual void HideTabBar();
  virtual bool IsTabBarHidden(const domain::PageModel& page) const = 0;
  virtual int GetPageWidth(const domain::PageModel& page) const = 0;
  virtual void SetNavigationBarTitle(const QString& text) = 0;
  virtual QList<nlohmann::json> GetWindowInfo() = 0;
  virtual void ApplyPageStyle(webview::VelTorWebView* view, NaviType navi_type) = 0;
  virtual void ShowPage(webview::VelTorWebView* view, NaviType navi_type, int transition) = 0;
  virtual void UpdateTabBar(const domain::PageModel& page) = 0;
  virtual void ApplyNavigationBar(webview::VelTorWebView* view, NaviType navi_type) = 0;
  virtual void InitTabBar() = 0;
  virtual void Arrange() = 0;
  virtual int GetTabColumnWidth() const = 0;
  virtual int GetMainColumnWidth() const = 0;

  // Whether the tab bar's APIs and set-up are available for the running applet.
  static bool TabBarAvailable();
  // Whether the applet asks for the frameset arrangement.
  static bool WantsFrameset();
  // Whether the page path is one of the tab bar's entries.
  static bool IsTabPagePath(const QString& path);

 protected:
  AppWindow* window() const { return window_; }
  // The view to show for a page: its embedded web-page view when it has one.
  static webview::VelTorWebView* Shown(webview::VelTorWebView* view);
  // Adds the view to the column's stack, makes it current and announces it.
  static void AddToColumn(widgets::VelPageWidget* column, webview::VelTorWebView* view);
  // One window-information object for the column's current view, with the column width.
  nlohmann::json ColumnInfo(widgets::VelPageWidget* column, int width) const;
  // Selects the tab of the start page.
  void SelectStartTab() const;
  // The page height less the title bar when the navigation style shows it.
  int LessTitleBar(int height, const domain::PageModel& page, const QString& style) const;

 private:
  AppWindow* window_;
};

}  // namespace com::quandrel::veltor::manager
