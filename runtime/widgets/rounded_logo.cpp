/*
 * Turns a logo image into a pixmap with rounded, antialiased corners. Both entry points scale the
 * source with FitSquare, paint it through a rounded clip onto a transparent square and convert the
 * result; they differ in the outline and in what a null source gives.
 */
#include "widgets/rounded_logo.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "widgets/device_pixmap.h"

namespace com::quandrel::veltor::widgets {
namespace {

QPainterPath RoundedSquare(int side, int radius) {
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
  return path;
}

// A transparent square of side x side logical pixels at the ratio; painters on it work in
// logical pixels.
QImage TransparentSquare(int side, qreal ratio) {
  const int pixels = DevicePixmap::Pixels(side, ratio);
  QImage target(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  // A ratio below 1 counts as 1.
  target.setDevicePixelRatio(std::max(ratio, 1.0));
  target.fill(Qt::transparent);
  return target;
}

// The source scaled to fit the square at the ratio, with the ratio set.
QImage FitSquare(const QImage& source, int side, qreal ratio) {
  const int pixels = DevicePixmap::Pixels(side, ratio);
  QImage scaled = source.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  scaled.setDevicePixelRatio(std::max(ratio, 1.0));
  return scaled;
}

// Sets the ratio on the pixmap as well, so it is shown at its logical size rather than at its
// pixel count.
QPixmap Finished(const QImage& target) {
  QPixmap result = QPixmap::fromImage(target);
  result.setDevicePixelRatio(target.devicePixelRatio());
  return result;
}

}  // namespace

QPixmap RoundedLogo::Outlined(const QImage& source, int side, int radius, qreal ratio) {
  if (source.isNull()) return QPixmap();
  QImage scaled = FitSquare(source, side, ratio);
  {
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::Antialiasing);
    // Black at alpha 13 of 255, about 5 percent.
    QPen pen(QColor(0, 0, 0, 13));
    pen.setWidth(1);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
  }
  QImage target = TransparentSquare(side, ratio);
  {
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipPath(RoundedSquare(side, radius));
    painter.drawImage(QRect(0, 0, side, side), scaled);
  }
  return Finished(target);
}

// Unlike Outlined, a null source gives a fully transparent square of the normal size, so the
// caller's layout keeps its space.
QPixmap RoundedLogo::Clipped(const QImage& source, int side, int radius, qreal ratio) {
  QImage target = TransparentSquare(side, ratio);
  if (!source.isNull()) {
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipPath(RoundedSquare(side, radius));
    // A source that is not square leaves part of the target transparent: 200x100 at side 50 and
    // ratio 1 becomes 50x25 and fills only the upper half.
    painter.drawImage(QPoint(0, 0), FitSquare(source, side, ratio));
  }
  return Finished(target);
}

}  // namespace com::quandrel::veltor::widgets
