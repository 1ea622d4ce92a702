/*
 * Draws an icon over an ordinary push button: SetIconPath loads and scales the image once and asks
 * for a repaint, and the paint handler reuses the stored pixmap.
 */
#include "widgets/agreement_icon.h"

#include <QPainter>

namespace com::quandrel::veltor::widgets {

AgreementIcon::AgreementIcon(QWidget* parent) : QPushButton(parent) {}

void AgreementIcon::SetIconPath(const QString& path) {
  icon_path_ = path;
  QPixmap loaded(path);
  // An image that cannot be loaded leaves a null pixmap, which the paint handler skips.
  icon_pixmap_ = loaded.isNull() ? QPixmap() : loaded.scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  update();
}

void AgreementIcon::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (icon_path_.isEmpty() || icon_pixmap_.isNull()) return;
  QPainter painter(this);
  painter.scale(18.0 / icon_pixmap_.width(), 18.0 / icon_pixmap_.height());
  // A square icon leaves 9 px on each side of a 36 px button.
  painter.drawPixmap(9, 9, icon_pixmap_);
}

}  // namespace com::quandrel::veltor::widgets
