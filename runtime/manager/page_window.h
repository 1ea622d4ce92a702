#pragma once

#include <QString>

#include "app/error_code.h"
#include "domain/page_model.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::manager {

// What the page manager needs of the applet window: showing a page with its navigation
// button and transition, raising the window, the page sizes, the title bar. The window
// provides it through the page manager's own adapter; tests may install another
// (AppPageManager::SetPageWindow).
class PageWindow {
 public:
  virtual ~PageWindow() = default;

  // Shows the page on top with the navigation button and transition (0 none, 1 forward,
  // 2 back). True when the window calls AppPageManager::FinishRouteEvent itself once the
  // transition has ended; false when the page manager ends the event at once.
  virtual bool ShowPage(webview::VelTorWebView* view, webview::VelTorWebView::NaviType navi, int animation) = 0;
  // A route event succeeded: the window removes its cover unless it shows its failure page.
  virtual void OnRouteEventDone() = 0;
  virtual void RaiseWindow() = 0;
  virtual void RemoveCoverWidget() = 0;
  // The launch: the title bar takes the app-wide navigation style.
  virtual void SetupTitleBar() = 0;
  virtual int GetPageWidth(const domain::PageModel& model) = 0;
  virtual int GetPageHeight(const domain::PageModel& model) = 0;
  // The title bar shows this title (a web-page view's document title).
  virtual void SetTitle(const QString& title) = 0;
  // The applet's first page could not be shown: the failure page covers the window.
  virtual void ShowFailurePage(const util::ErrorCode& error) = 0;
};

}  // namespace com::quandrel::veltor::manager
