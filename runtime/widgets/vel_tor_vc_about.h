#pragma once

#include <QWidget>

class QDialog;
class QLabel;

namespace com::quandrel::veltor::widgets {

class KeyHold;

// The about pop-up of the more-menu: the applet's logo, name and description and a link to
// the legal notices of the modules the application uses. A child widget of the applet
// window, centred over it by the menu. While it shows it holds the keyboard (the page
// behind gets no key) and Escape closes it as its close button does.
class VelTorVcAbout : public QWidget {
  Q_OBJECT

 public:
  explicit VelTorVcAbout(QWidget* parent);

  // Opens the notices dialog (modal).
  void ShowThirdPartyNotices();
  // The notices dialog, not yet shown: the bundle's "thirdpartylegalnotices.txt", or a
  // line saying that it could not be read.
  QDialog* CreateNoticesDialog();
  // The text the dialog shows.
  static QString NoticesText();

 signals:
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Close();

  KeyHold* key_hold_;
};

}  // namespace com::quandrel::veltor::widgets
