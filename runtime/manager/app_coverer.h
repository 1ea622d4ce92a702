#pragma once

#include <QObject>

#include "app/error_code.h"

namespace com::quandrel::veltor::manager {

class AppWindow;

// Lays pages over the applet window: the failure page of a start that failed. So far it
// records the failure it is asked to show; the window's cover work fills it.
class AppCoverer : public QObject {
  Q_OBJECT

 public:
  explicit AppCoverer(QObject* parent = nullptr);

  void ConnectWindow(AppWindow* window);
  void ShowFailWidget(const util::ErrorCode& error, AppWindow* window);

 private:
  AppWindow* window_ = nullptr;
};

}  // namespace com::quandrel::veltor::manager
