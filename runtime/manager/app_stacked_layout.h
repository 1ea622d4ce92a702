#pragma once

#include "manager/app_window_layout.h"

namespace com::quandrel::veltor::manager {

// The ordinary arrangement: one page column under the title bar, the tab bar below it (or
// above it), the title bar showing the page's title and buttons, page changes animated.
class AppStackedLayout : public AppWindowLayout {
 public:
  using AppWindowLayout::AppWindowLayout;

  void SetNaviType(NaviType navi_type) override;
  int GetPageHeight(const domain::PageModel& page) const override;
  // One page column has no split to move and no columns to swap: the host's frameset
  // commands leave a stacked window as it is.
  void SetStretch(int /*stretch*/) override {}
  void Swap() override {}
  void ShowBlankLoading() override;
  void SetPageTitle(const QString& title, webview::VelTorWebView* view) override;
  bool IsTabBarHidden(const domain::PageModel& page) const override;
  int GetPageWidth(const domain::PageModel& /*page*/) const override { return GetMainColumnWidth(); }
  void SetNavigationBarTitle(const QString& text) override;
  QList<nlohmann::json> GetWindowInfo() override;
  void ApplyPageStyle(webview::VelTorWebView* view, NaviType navi_type) override;
  void ShowPage(webview::VelTorWebView* view, NaviType navi_type, int transition) override;
  void UpdateTabBar(const domain::PageModel& page) override;
  // Only frameset columns have navigation bars of their own; the stacked window's one bar is
  // styled by ApplyPageStyle.
  void ApplyNavigationBar(webview::VelTorWebView* /*view*/, NaviType /*navi_type*/) override {}
  void InitTabBar() override;
  void Arrange() override;
  int GetTabColumnWidth() const override { return 0; }
  int GetMainColumnWidth() const override;

 private:
  void SwitchToView(webview::VelTorWebView* view, int transition);
  void DropOtherViews(webview::VelTorWebView* view);
};

}  // namespace com::quandrel::veltor::manager
