#pragma once

#include <QWidget>

// Stand-ins for the applet window and the developer-tools window, by class name only.
namespace test_ui {

class AppWindow : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
};

class FakeAppWebviewDebugger : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
};

}  // namespace test_ui
