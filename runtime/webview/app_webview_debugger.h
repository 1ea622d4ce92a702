#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/veltor_boot_config.h"

class QNetworkAccessManager;
class QTimer;
class QVBoxLayout;

namespace com::quandrel::veltor::webview {
class VelTorWebView;
}

namespace com::quandrel::veltor::manager {

// The developer-tools window of debug mode: lists the inspectable pages that the engine's
// remote-debugging port reports ("/json/list") and opens the engine's own tools for a chosen
// one in a view of its own. Polls only while shown; never deletes itself.
class AppWebviewDebugger : public QMainWindow {
  Q_OBJECT

 public:
  using TargetsCallback = std::function<void(bool error, const nlohmann::json& targets)>;

  explicit AppWebviewDebugger(const QString& port);

  // Starts polling (when auto-shown) and sets the title; once, when the applet runs.
  void Setup();
  static bool IsAutoShow(service::VelTorBootConfig config);
  // One request for the target list; a failed or non-JSON reply is an error.
  void PollTargets(TargetsCallback callback);
  // Rebuilds the button list from a successful reply.
  void OnTargetsReply(bool error, const nlohmann::json& targets);
  void OpenTarget(const QString& frontend_path);
  void OnBack();
  void OnLog();

  // The script that opens a front end path of the port in the window's view.
  static QString OpenTargetScript(int port, const QString& frontend_path);
  bool IsPolling() const;
  webview::VelTorWebView* view() const { return webview_; }
  QWidget* list_widget() const { return list_widget_; }

 public slots:
  void OnShow();
  void OnClose();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void OnViewLoaded();

  webview::VelTorWebView* webview_ = nullptr;
  int port_ = 0;
  int toolbar_height_ = 60;
  QTimer* poll_timer_ = nullptr;
  QVBoxLayout* list_layout_ = nullptr;
  QWidget* web_container_ = nullptr;
  QWidget* list_widget_ = nullptr;
  QNetworkAccessManager* network_ = nullptr;
};

}  // namespace com::quandrel::veltor::manager
