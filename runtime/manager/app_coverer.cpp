/*
 * Builds the failure page and offers it to the applet window by signal. ConnectWindow has to run
 * before ShowFailWidget, or no window receives the page.
 */
#include "manager/app_coverer.h"

#include "domain/log_category.h"
#include "manager/app_window.h"
#include "widgets/veltor_faile_widget.h"

namespace com::quandrel::veltor::manager {

AppCoverer::AppCoverer() : QWidget(nullptr, Qt::WindowFlags()) {}

void AppCoverer::ConnectWindow(AppWindow* window) {
  connect(this, &AppCoverer::SendCoverWidget, window, &AppWindow::OnShowCoverWidget);
  connect(this, &AppCoverer::RemoveCoverWidget, window, &AppWindow::OnHideCoverWidget);
}

void AppCoverer::ShowFailWidget(const util::ErrorCode& error, AppWindow* window) {
  VT_LOG(Info) << "ShowFailWidget" << error.name << error.code;
  emit RemoveCoverWidget();
  // The page starts as a child of this widget, so its parent tells after the emit whether the
  // window took it: a direct connection runs the slot before emit returns, and an unchanged parent
  // means the page was left here.
  auto* page = new widgets::VeltorFaileWidget(this, error);
  if (window != nullptr) connect(page, &widgets::VeltorFaileWidget::CloseButtonClicked, window, &AppWindow::OnClose);
  emit SendCoverWidget(page, true, true);
  // A window that already shows a failure keeps it; this page is never shown.
  if (window == nullptr || page->parent() == this) page->deleteLater();
}

}  // namespace com::quandrel::veltor::manager
