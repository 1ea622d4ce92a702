#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "domain/sub_widget_notify_type.h"

class QPropertyAnimation;
class QStackedWidget;

namespace com::quandrel::veltor::webview {
class VelTorWebView;
}

namespace com::quandrel::veltor::widgets {

class VelNavigationBarWidget;

// A page column: the navigation bar over a stack of page views (all of them stay shown, the
// current one in front), with a thin green line that grows across the top while a web page
// inside the current page loads.
class VelPageWidget : public QWidget {
  Q_OBJECT

 public:
  // The column has no parent (the window's layout adopts it); its bar and stack are made
  // with `parent` and then adopted by the column's layout.
  explicit VelPageWidget(QWidget* parent);

  void InitNavigationBar();
  void SetLoadingProgress(double progress);
  // Removes the view from the stack (it is not deleted).
  void RemovePage(webview::VelTorWebView* view);
  // Removes every view but `keep` (none removed when `keep` is null or alone).
  void RemoveOtherPages(webview::VelTorWebView* keep);
  // Makes the other of the first two views current.
  void ShowOtherPage(webview::VelTorWebView* view);

  VelNavigationBarWidget* NavigationBar() const { return navigation_bar_; }
  QStackedWidget* Stack() const { return stack_; }
  QWidget* LoadingLine() const { return loading_line_; }

 signals:
  void SubWidgetNotify(domain::SubWidgetNotifyType type, const QVariant& data);

 public slots:
  void OnViewChanged(webview::VelTorWebView* view);

 private:
  void HideLoadingLine();

  VelNavigationBarWidget* navigation_bar_;
  QStackedWidget* stack_;
  QWidget* loading_line_;
  QPointer<QPropertyAnimation> animation_;
};

}  // namespace com::quandrel::veltor::widgets
