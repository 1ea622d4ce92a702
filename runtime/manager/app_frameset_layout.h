#pragma once

#include "manager/app_window_layout.h"

namespace com::quandrel::veltor::manager {

// The arrangement of resizable applets that ask for it: a vertical tab bar on the left, then
// a column for tab pages and a column for the other pages side by side with an adjustable
// split; each column has its own navigation bar, and the title bar shows the applet's name.
// Page changes are not animated, and each column shows one view.
class AppFramesetLayout : public AppWindowLayout {
 public:
  using AppWindowLayout::AppWindowLayout;

  // Grid columns of the one-row arrangement.
  static constexpr int kTabBarColumn = 0;
  static constexpr int kTabPageColumn = 2;
  static constexpr int kMainPageColumn = 4;

  void SetNaviType(NaviType navi_type) override;
  int GetPageHeight(const domain::PageModel& page) const override;
  void SetStretch(int stretch) override;
  void Swap() override;
  // The blank loading page would cover both columns and the tab bar while only one column's
  // page changes: the other column's page stays in view, so the frameset never shows it.
  void ShowBlankLoading() override {}
  void SetPageTitle(const QString& title, webview::VelTorWebView* view) override;
  bool IsTabBarHidden(const domain::PageModel& page) const override;
  int GetPageWidth(const domain::PageModel& page) const override;
  void SetNavigationBarTitle(const QString& text) override;
  QList<nlohmann::json> GetWindowInfo() override;
  void ApplyPageStyle(webview::VelTorWebView* view, NaviType navi_type) override;
  void ShowPage(webview::VelTorWebView* view, NaviType navi_type, int transition) override;
  void UpdateTabBar(const domain::PageModel& page) override;
  void ApplyNavigationBar(webview::VelTorWebView* view, NaviType navi_type) override;
  void InitTabBar() override;
  void Arrange() override;
  int GetTabColumnWidth() const override;
  int GetMainColumnWidth() const override;

 private:
  // The grid column that holds the widget now (the columns may have been swapped).
  int GridColumnOf(QWidget* widget) const;
  // The width the two page columns share.
  float SharedWidth() const;
  int ColumnWidth(QWidget* column) const;
  static bool IsTabPage(const domain::PageModel& page);
  webview::VelTorWebView* CurrentPageOf(widgets::VelPageWidget* column) const;
};

}  // namespace com::quandrel::veltor::manager
