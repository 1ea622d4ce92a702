/*
 * Keeps one process-wide unloader pointer and sends the unload of a non-null view to it, or takes
 * two direct steps on the view.
 */
#include "widgets/page_unloader.h"

#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::widgets {
namespace {

PageUnloader*& UnloaderSlot() {
  static PageUnloader* unloader = nullptr;
  return unloader;
}

}  // namespace

void PageUnloader::Install(PageUnloader* unloader) { UnloaderSlot() = unloader; }

PageUnloader* PageUnloader::Current() { return UnloaderSlot(); }

void PageUnloader::Unload(webview::VelTorWebView* view) {
  if (view == nullptr) return;
  if (PageUnloader* unloader = Current()) {
    unloader->UnloadPage(view);
    return;
  }
  view->unloaded_ = true;
  // Without a parent, nothing in the widget tree deletes the view any more.
  view->setParent(nullptr);
}

}  // namespace com::quandrel::veltor::widgets
