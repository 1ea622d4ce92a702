#pragma once

#include <QImage>
#include <QPixmap>

namespace com::quandrel::veltor::widgets {

// Pictures made for the screen's own resolution. On a screen of ratio 2 a picture meant for
// 32 x 32 logical pixels holds 64 x 64 pixels and carries the ratio, so the painter draws it
// pixel for pixel instead of enlarging a 32-pixel picture into a blocky or blurred one.
class DevicePixmap {
 public:
  // Scaled to fit side x side logical pixels, aspect kept, smooth, at the ratio. A null
  // source gives a null pixmap.
  static QPixmap Fit(const QImage& source, int side, qreal ratio);
  // The number of pixels that a length of logical pixels takes at the ratio.
  static int Pixels(int logical, qreal ratio);
};

}  // namespace com::quandrel::veltor::widgets
