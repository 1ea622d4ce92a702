/*
 * Unloads a view at most once, setting its flag before anything else so that a repeated call
 * returns early, and registers one static unloader whose address stays valid while the process
 * runs.
 */
#include "manager/app_page_unloader.h"

#include "webview/veltor_web_client.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::manager {

void AppPageUnloader::UnloadPage(webview::VelTorWebView* view) {
  if (view == nullptr || view->unloaded_) return;
  view->unloaded_ = true;
  view->hide();
  view->setParent(nullptr);
  if (view->client() != nullptr) view->client()->PageSubscribeHandler(QStringLiteral("pageonunload"), QStringLiteral("{}"));
}

void AppPageUnloader::Install() {
  static AppPageUnloader unloader;
  widgets::PageUnloader::Install(&unloader);
}

}  // namespace com::quandrel::veltor::manager
