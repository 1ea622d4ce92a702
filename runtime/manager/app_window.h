#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "domain/veltor_bridge_model.h"
#include "manager/notify_type.h"

namespace com::quandrel::veltor::api {
class VeltorOpenApi;
}

namespace com::quandrel::veltor::webview {
class VelTorWebView;
}

namespace com::quandrel::veltor::manager {

// Slots called by name spell the record's parameter "const VelTorBridgeModel&".
using domain::VelTorBridgeModel;

// The applet's native window. So far it holds what the lifecycle and the link need of it:
// its page area, its state and the close sequence that every way of closing the applet ends
// in; the other operations are the places the window's own work fills.
class AppWindow : public QWidget {
  Q_OBJECT

 public:
  enum State : int32_t { kConstructed = 1, kRunning = 2, kFailureShown = 3, kClosed = 4 };

  explicit AppWindow(api::VeltorOpenApi* open_api, QWidget* parent = nullptr);

  void Init();
  int32_t state() const { return state_; }
  // The area the page views go into (the page manager's container).
  QWidget* PageContainer() const { return page_container_; }

  void OnFileReady();
  void ShowPage(webview::VelTorWebView* view);
  void ShowPageContainer();
  void OnFirstViewReady();
  // Host commands of the link.
  void OnBackButtonClick(int64_t callback_id);
  void OnMoreButtonClick(bool ask_host);
  void OnCustomInfo(const nlohmann::json& data);
  void SetFramesetStretch(int stretch);
  void SwapFrameset();
  void OnSetPosition();
  void ShowApplet(const nlohmann::json& data);
  void HideApplet();

 signals:
  void AppletClosed();
  void ExecuteServiceJavaScript(const QString& code);
  void CallServiceSubscribeHandler(const QString& event_name, const QString& params, int64_t webview_id);
  void WidgetEvent(const QString& routetype, const QString& url, const QString& query, const QString& opentype,
                   int callback_id);
  void WidgetEvent(const QString& routetype, const QString& url, const QString& query, const QString& opentype);
  void NotifyOther(com::quandrel::veltor::manager::NotifyType type, const QVariant& data);
  void ShowWebviewDebug();
  void CloseWebviewDebug();

 public slots:
  void OnAppMessage(const VelTorBridgeModel& event);
  void OnNotify(com::quandrel::veltor::manager::NotifyFrom from, com::quandrel::veltor::manager::NotifyType type,
                const QVariant& data);
  // Closes the applet, once: the single-instance guard is released, the link closed, the
  // lifecycle told (AppletClosed), and the event loop ended.
  void OnClose();
  void SetAppletLogo(const QString& applet_name);
  // A cover over the pages; a failure cover ends the window's running state for good and
  // tells the host ("error_page_show").
  void OnShowCoverWidget(QWidget* widget, bool hide_chrome, bool is_failure);
  void OnHideCoverWidget();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void InstallLanguage(const QString& language);

  api::VeltorOpenApi* open_api_;
  QWidget* page_container_;
  int32_t state_ = kConstructed;
};

}  // namespace com::quandrel::veltor::manager
