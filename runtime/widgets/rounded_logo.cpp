#include "widgets/rounded_logo.h"

#include <QPainter>
#include <QPainterPath>

namespace com::quandrel::veltor::widgets {
namespace {

QPainterPath RoundedSquare(int side, int radius) {
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
  return path;
}

QImage TransparentSquare(int side) {
  QImage target(side, side, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::transparent);
  return target;
}

}  // namespace

QPixmap RoundedLogo::Outlined(const QImage& source, int side, int radius) {
  if (source.isNull()) return QPixmap();
  QImage scaled = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  scaled.setDevicePixelRatio(1.0);
  {
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0, 0, 0, 13));
    pen.setWidth(1);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
  }
  QImage target = TransparentSquare(side);
  {
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipPath(RoundedSquare(side, radius));
    painter.drawImage(QRect(0, 0, side, side), scaled);
  }
  QPixmap result = QPixmap::fromImage(target);
  result.setDevicePixelRatio(1.0);
  return result;
}

QPixmap RoundedLogo::Clipped(const QImage& source, int side, int radius) {
  QImage target = TransparentSquare(side);
  if (!source.isNull()) {
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipPath(RoundedSquare(side, radius));
    painter.drawImage(QPoint(0, 0), source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  return QPixmap::fromImage(target);
}

}  // namespace com::quandrel::veltor::widgets
