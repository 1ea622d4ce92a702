#include "manager/app_coverer.h"

#include "domain/log_category.h"

namespace com::quandrel::veltor::manager {

AppCoverer::AppCoverer(QObject* parent) : QObject(parent) {}

void AppCoverer::ConnectWindow(AppWindow* window) { window_ = window; }

void AppCoverer::ShowFailWidget(const util::ErrorCode& error, AppWindow* /*window*/) {
  VT_LOG(Info) << "ShowFailWidget" << error.name << error.code;
}

}  // namespace com::quandrel::veltor::manager
