#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace com::quandrel::veltor::webview {
class VelTorWebView;
}

namespace com::quandrel::veltor::widgets {

class ElidedLabel;

// The full-window feedback and complaint page that the more-menu opens: a bar with a back
// button and the web page's title over a browser view of the host's feedback page
// ("custom_feedback_page") or the built-in one. Back first walks the page's history, then
// reports OnBackButtonClick.
class VeltorFeedbackWidget : public QWidget {
  Q_OBJECT

 public:
  explicit VeltorFeedbackWidget(QWidget* parent);
  ~VeltorFeedbackWidget() override;

  // The address the page loads: the setting, else the built-in page of the scripts package.
  static QString Address();
  // The script that hands the page its language and texts.
  static QString LanguageScript();

  webview::VelTorWebView* WebView() const;
  // Whether the page's own history can go back, as the view last reported it.
  bool CanGoBack() const { return can_go_back_; }
  void OnBackClicked();

 signals:
  void OnBackButtonClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void RunLanguageScript();

  QPointer<webview::VelTorWebView> web_view_;
  bool can_go_back_ = false;
  QWidget* container_ = nullptr;
  ElidedLabel* title_label_ = nullptr;
  QPushButton* back_button_ = nullptr;
};

}  // namespace com::quandrel::veltor::widgets
