#pragma once

#include <QWidget>

class QDialog;
class QLabel;

namespace com::quandrel::veltor::widgets {

// The about pop-up of the more-menu: the applet's logo, name and description and a link to
// the legal notices of the modules the application uses. A child widget of the applet
// window, centred over it by the menu.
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
};

}  // namespace com::quandrel::veltor::widgets
