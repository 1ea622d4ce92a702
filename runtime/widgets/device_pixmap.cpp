/*
 * Converts logical sizes to device pixels and scales pictures to them.
 */
#include "widgets/device_pixmap.h"

#include <QtMath>
#include <algorithm>

namespace com::quandrel::veltor::widgets {

// Rounds up and treats ratios below 1 as 1: 33 at ratio 1.25 is 41.25, so 42 pixels.
int DevicePixmap::Pixels(int logical, qreal ratio) { return std::max(1, qCeil(logical * std::max(ratio, 1.0))); }

QPixmap DevicePixmap::Fit(const QImage& source, int side, qreal ratio) {
  if (source.isNull()) return QPixmap();
  const int pixels = Pixels(side, ratio);
  QPixmap pixmap = QPixmap::fromImage(source.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  pixmap.setDevicePixelRatio(std::max(ratio, 1.0));
  return pixmap;
}

}  // namespace com::quandrel::veltor::widgets
