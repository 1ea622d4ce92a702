#pragma once

#include <QImage>
#include <QPixmap>

namespace com::quandrel::veltor::widgets {

// The applet logo as the chrome shows it: a square with rounded corners, drawn for the
// screen's pixel ratio (side x side logical pixels hold side x ratio pixels each way).
class RoundedLogo {
 public:
  // Scaled to fit side x side (aspect kept, smooth), a faint 1-px outline with the corner
  // radius drawn on it, then drawn into a transparent square clipped to the rounded
  // rectangle. A null source gives a null pixmap.
  static QPixmap Outlined(const QImage& source, int side, int radius, qreal ratio = 1.0);
  // Scaled to fit side x side and drawn at (0, 0) into a transparent square through a
  // rounded-rectangle clip; no outline.
  static QPixmap Clipped(const QImage& source, int side, int radius, qreal ratio = 1.0);
};

}  // namespace com::quandrel::veltor::widgets
