#include "manager/app_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

#include "app/instance_guard.h"
#include "app/path_util.h"
#include "app/translate_service.h"
#include "app/veltor_service.h"
#include "domain/log_category.h"
#include "ipc_message_types.h"
#include "manager/app_ipc_manager.h"

namespace com::quandrel::veltor::manager {

AppWindow::AppWindow(api::VeltorOpenApi* open_api, QWidget* parent)
    : QWidget(parent), open_api_(open_api), page_container_(new QWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_container_);
  InstallLanguage(service::VelTorService::GetInstance().GetConfig().GetLanguage());
}

void AppWindow::InstallLanguage(const QString& language) {
  // Every translation of the process (texts, and the server client's language header)
  // comes from this translator; it goes with the window.
  auto* translator = new util::TranslateService;
  translator->setParent(this);
  if (translator->Load(language, util::PathUtil::ResourcesDir(QStringLiteral("languages")))) {
    VT_LOG(Info) << "install language success: " << language;
  } else {
    VT_LOG(Error) << "install language fail: " << language << " failback to zh_CN";
    translator->Load(QLatin1String(util::TranslateService::kBuiltInLanguage),
                     QLatin1String(util::TranslateService::kBuiltInFolder));
  }
  QCoreApplication::installTranslator(translator);
  QEvent change(QEvent::LanguageChange);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
}

void AppWindow::Init() { state_ = kRunning; }

void AppWindow::OnFileReady() {}

void AppWindow::ShowPage(webview::VelTorWebView* /*view*/) {}

void AppWindow::ShowPageContainer() {}

void AppWindow::OnFirstViewReady() {}

void AppWindow::OnBackButtonClick(int64_t /*callback_id*/) {}

void AppWindow::OnMoreButtonClick(bool /*ask_host*/) {}

void AppWindow::OnCustomInfo(const nlohmann::json& /*data*/) {}

void AppWindow::SetFramesetStretch(int /*stretch*/) {}

void AppWindow::SwapFrameset() {}

void AppWindow::OnSetPosition() {}

void AppWindow::ShowApplet(const nlohmann::json& /*data*/) {}

void AppWindow::HideApplet() {}

void AppWindow::OnAppMessage(const VelTorBridgeModel& /*event*/) {}

void AppWindow::SetAppletLogo(const QString& /*applet_name*/) {}

void AppWindow::OnShowCoverWidget(QWidget* /*widget*/, bool /*hide_chrome*/, bool is_failure) {
  if (state_ == kFailureShown || state_ == kClosed) return;
  if (!is_failure) return;
  state_ = kFailureShown;
  AppIpcManager::Instance().Send(platform::kIpcMessageErrorPageShow, nlohmann::json::object(), 0);
}

void AppWindow::OnHideCoverWidget() {}

void AppWindow::OnNotify(NotifyFrom /*from*/, NotifyType type, const QVariant& /*data*/) {
  if (type == kExitMiniProgram) {
    VT_LOG(Info) << "NotifyType::kExitMiniProgram";
    OnClose();
  } else if (type == kCloseWindow) {
    VT_LOG(Info) << "NotifyType::kCloseWindow";
    OnClose();
  }
}

void AppWindow::closeEvent(QCloseEvent* event) {
  // The window never closes through Qt; closing is the applet's close sequence.
  event->ignore();
  if (state_ != kRunning) return;
  VT_LOG(Info) << "closeEvent";
  OnClose();
}

void AppWindow::OnClose() {
  if (state_ == kClosed) return;
  // Also a pre-started runtime that adopted its applet holds a guard; without one this
  // does nothing.
  service::InstanceGuard::Instance().Release();
  state_ = kClosed;
  AppIpcManager::Instance().Close();
  emit AppletClosed();
  VT_LOG(Debug) << "emit AppletClosed";
  QCoreApplication::quit();
}

}  // namespace com::quandrel::veltor::manager
