#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

namespace com::quandrel::veltor::webview {
class VelTorWebView;
}

namespace com::quandrel::veltor::manager {

// A window that shows images, a video or media in the built-in preview page. The caller
// waits for DomReady, hands the media over with one setter and calls ShowPreviewWindow; the
// window deletes itself when the user closes it.
class AppPreviewWindow : public QMainWindow {
  Q_OBJECT

 public:
  // `screen_widget`: the window whose screen the preview opens on (not the parent).
  explicit AppPreviewWindow(QWidget* screen_widget);
  ~AppPreviewWindow() override;

  void SetPreviewImages(const QStringList& urls);
  void SetPreviewVideo(const QString& url);
  // `json`: compact JSON of the media source(s); anything that is not JSON arrives as null.
  void SetPreviewMedia(const QString& json);

  // The scripts the setters run.
  static QString ImagesScript(const QStringList& urls);
  static QString VideoScript(const QString& url);
  static QString MediaScript(const QString& json);

  webview::VelTorWebView* view() const { return webview_; }

 signals:
  void DomReady();

 public slots:
  void ShowPreviewWindow();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Run(const QString& script);

  webview::VelTorWebView* webview_ = nullptr;
  QPointer<QWidget> screen_widget_;
};

}  // namespace com::quandrel::veltor::manager
