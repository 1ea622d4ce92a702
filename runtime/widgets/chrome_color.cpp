/*
 * Derives button shades in HSL and writes them as style sheet text; ButtonShades chains Shade into
 * Rgba.
 */
#include "widgets/chrome_color.h"

namespace com::quandrel::veltor::widgets {

QColor ChromeColor::Shade(const QColor& base, double factor) {
  const QColor hsl = base.toHsl();
  // White has lightness 255, so factor 0.95 gives 242 and 0.85 gives 216. A factor that lifts the
  // lightness above 255 makes Qt return an invalid colour.
  return QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), static_cast<int>(hsl.lightness() * factor), 255);
}

QString ChromeColor::Rgba(const QColor& colour, const QString& alpha) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(QString::number(colour.red()), QString::number(colour.green()), QString::number(colour.blue()), alpha);
}

void ChromeColor::ButtonShades(const QColor& base, QString* normal, QString* hover, QString* pressed) {
  const QString half = QStringLiteral("0.5");
  *normal = Rgba(base, half);
  *hover = Rgba(Shade(base, 0.95), half);
  *pressed = Rgba(Shade(base, 0.85), half);
}

bool ChromeColor::IsSafe(const QString& text) { return !text.isEmpty() && QColor::isValidColor(text); }

}  // namespace com::quandrel::veltor::widgets
