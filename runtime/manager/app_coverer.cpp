#include "manager/app_coverer.h"

#include "domain/log_category.h"
#include "manager/app_window.h"

namespace com::quandrel::veltor::manager {

AppCoverer::AppCoverer() : QWidget(nullptr) {}

void AppCoverer::ConnectWindow(AppWindow* window) {
  connect(this, &AppCoverer::SendCoverWidget, window, &AppWindow::OnShowCoverWidget);
  connect(this, &AppCoverer::RemoveCoverWidget, window, &AppWindow::OnHideCoverWidget);
}

void AppCoverer::ShowFailWidget(const util::ErrorCode& error, AppWindow* /*window*/) {
  VT_LOG(Info) << "ShowFailWidget" << error.name << error.code;
  emit RemoveCoverWidget();
  emit SendCoverWidget(nullptr, true, true);
}

}  // namespace com::quandrel::veltor::manager
