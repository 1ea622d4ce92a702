#pragma once

#include <QWidget>

class QFrame;
class QLabel;

namespace com::quandrel::veltor::widgets {

class ElidedLabel;
class LoadingDotsLabel;

// The white page the applet window shows while the applet starts: the applet's rounded
// logo, its name and three moving dots. Created hidden.
class LoadingPage : public QWidget {
  Q_OBJECT

 public:
  explicit LoadingPage(QWidget* parent);

  // The logo from the disk file at the path (the default avatar when the file does not
  // exist), rounded; an empty path changes nothing.
  void SetLogo(const QString& path);
  // The applet's name under the logo; an empty name changes nothing.
  void SetTitle(const QString& name);
  // Only the dots, 200 px below the top.
  void ShowWithoutInfo();
  void HidePage();

 private:
  static constexpr int kLogoHeight = 80;
  static constexpr int kTitleHeight = 36;
  // The least room between the name and the page's sides.
  static constexpr int kNameMargin = 16;

  QFrame* frame_;
  QLabel* top_label_;
  QLabel* bottom_label_;
  QWidget* info_block_;
  QLabel* logo_label_;
  ElidedLabel* title_label_;
  LoadingDotsLabel* dots_label_;
};

}  // namespace com::quandrel::veltor::widgets
