#pragma once

namespace com::quandrel::veltor::webview {
class VelTorWebView;
}

namespace com::quandrel::veltor::widgets {

// The page manager's unload of a view that a built-in page is done with: the page receives
// "pageonunload" with "{}", the view is marked unloaded and detached from its parent. The
// page manager installs itself once at start; without one the view is only marked and
// detached. Either way the caller then schedules the view's deletion.
class PageUnloader {
 public:
  virtual ~PageUnloader() = default;
  virtual void UnloadPage(webview::VelTorWebView* view) = 0;

  // The process's unloader (not owned; null until installed). Main thread.
  static void Install(PageUnloader* unloader);
  static PageUnloader* Current();
  // Unloads through the installed unloader, or marks and detaches the view without one.
  static void Unload(webview::VelTorWebView* view);
};

}  // namespace com::quandrel::veltor::widgets
