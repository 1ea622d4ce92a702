#pragma once

#include <QPalette>
#include <QString>
#include <memory>

#include "domain/page_style.h"

class QLabel;
class QPushButton;
class QWidget;

namespace com::quandrel::veltor::widgets {

// The look that the title bar and the navigation bars share, from the start settings and
// the applet configuration.
class BarStyle {
 public:
  // "title_bar.height", 44 when 0 or less.
  static int BarHeight();
  // "capsule.right_margin", 6 when 0 or less.
  static int CapsuleRightMargin();
  // The window settings of the page path, else the app-wide ones (defaults before app.json).
  static std::shared_ptr<const domain::PageStyle> ForPage(const QString& page_path);
  // The left buttons' backgrounds: white at alpha 0.5 with its 0.95 and 0.85 shades.
  static void ApplyButtonLook(QPushButton* back, QPushButton* home);
  // Pixel size, alignment and font families of a bar title from the start settings.
  static void ApplyTitleFont(QLabel* title);
  // The palette colour of a role in every colour group (a text that is no colour gives
  // Qt's invalid colour).
  static void SetColour(QWidget* widget, QPalette::ColorRole role, const QString& colour);
  // The setting's text, or the fallback when the setting is empty.
  static QString OrDefault(const QString& value, const char* fallback);
};

}  // namespace com::quandrel::veltor::widgets
