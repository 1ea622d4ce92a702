#pragma once

#include "widgets/page_unloader.h"

namespace com::quandrel::veltor::manager {

// The program's unload of a view that a built-in page is done with (the feedback page's):
// once per view, the page hears "pageonunload" with "{}", and the view is marked unloaded,
// hidden and detached from its parent, so the page that held it can go first. The caller
// then schedules the view's deletion. Main thread.
class AppPageUnloader : public widgets::PageUnloader {
 public:
  void UnloadPage(webview::VelTorWebView* view) override;

  // Makes the program's unloader the process's (once, at start).
  static void Install();
};

}  // namespace com::quandrel::veltor::manager
