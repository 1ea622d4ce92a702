#pragma once

#include <QFrame>
#include <QPointer>

class QVBoxLayout;

namespace com::quandrel::veltor::webview {
class VelTorWebView;
}

namespace com::quandrel::veltor::widgets {

class ElidedLabel;

// The full-window page of the applet's privacy guide: a bar with a back button and the
// page's title over a browser view of the host's document, or of the guide the server
// client stored in the applet's code folder. Back always leaves the page.
class VeltorPrivacyGuideWidget : public QFrame {
  Q_OBJECT

 public:
  // The parent must be the applet window: its size sizes the view.
  VeltorPrivacyGuideWidget(QWidget* parent, const QString& address);
  ~VeltorPrivacyGuideWidget() override;

  // The address argument, else the stored guide of the applet's code folder.
  static QString DocumentAddress(const QString& address);

  webview::VelTorWebView* WebView() const;
  ElidedLabel* TitleLabel() const { return title_label_; }

 signals:
  void OnBackButtonClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QVBoxLayout* main_layout_;
  QPointer<webview::VelTorWebView> web_view_;
  QString address_;
  QWidget* content_ = nullptr;
  ElidedLabel* title_label_ = nullptr;
};

}  // namespace com::quandrel::veltor::widgets
