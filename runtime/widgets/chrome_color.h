#pragma once

#include <QColor>
#include <QString>

namespace com::quandrel::veltor::widgets {

// Colour rules the chrome shares: the hover and pressed shades of a button colour, the
// "rgba(...)" texts the style sheets take, and the check that a colour text may enter a
// style sheet.
class ChromeColor {
 public:
  // Same HSL hue and saturation, lightness times factor (truncated), alpha 255.
  static QColor Shade(const QColor& base, double factor);
  // "rgba(r, g, b, <alpha>)" with the colour's red, green and blue.
  static QString Rgba(const QColor& colour, const QString& alpha);
  // The three texts of a button background: normal, hover (x 0.95) and pressed (x 0.85),
  // each at alpha 0.5.
  static void ButtonShades(const QColor& base, QString* normal, QString* hover, QString* pressed);
  // A colour text from an applet may enter a style sheet only when Qt reads it as a colour;
  // anything else (a second rule, a url(), a brace) stays out.
  static bool IsSafe(const QString& text);
};

}  // namespace com::quandrel::veltor::widgets
