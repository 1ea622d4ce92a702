#pragma once

#include <QWidget>

#include "app/error_code.h"

namespace com::quandrel::veltor::manager {

class AppWindow;

// Lays pages over the applet window: the failure page of a start that failed, whose close
// button closes the applet. Never shown itself; the window shows what it sends.
class AppCoverer : public QWidget {
  Q_OBJECT

 public:
  AppCoverer();

  void ConnectWindow(AppWindow* window);
  void ShowFailWidget(const util::ErrorCode& error, AppWindow* window);

 signals:
  void SendCoverWidget(QWidget* widget, bool hide_chrome, bool is_failure);
  void RemoveCoverWidget();
};

}  // namespace com::quandrel::veltor::manager
