#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "domain/sub_widget_notify_type.h"
#include "webview/veltor_web_view.h"

class QLabel;

namespace com::quandrel::veltor::widgets {

class VelTitlebarBtn;

// The bar over a page column: back and home buttons and a centred, elided title, 44 px
// high, without spinner or capsule.
class VelNavigationBarWidget : public QWidget {
  Q_OBJECT

 public:
  // The parent argument is not used: the column's layout adopts the bar.
  explicit VelNavigationBarWidget(QWidget* parent);

  // Hides both buttons.
  void Init();
  void SetPageStyle(webview::VelTorWebView::NaviType navi_type);
  void SetTitle(const QString& title);
  void SetBackgroundColor(const QString& colour);
  void SetFrontColor(const QString& colour);
  void SetNavigationBarColor(const QStringList& colours);

  QLabel* TitleLabel() const { return title_label_; }
  VelTitlebarBtn* BackButton() const { return back_button_; }
  VelTitlebarBtn* HomeButton() const { return home_button_; }

 signals:
  void SubWidgetNotify(domain::SubWidgetNotifyType type, const QVariant& data);

 public slots:
  void OnClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowTitle();
  void CentreTitle();

  QLabel* title_label_;
  QString title_text_;
  VelTitlebarBtn* back_button_;
  VelTitlebarBtn* home_button_;
};

}  // namespace com::quandrel::veltor::widgets
