/*
 * Turns the start settings and the applet's page styles into the look of bar widgets. The settings
 * are read from the service at each call rather than cached here; the one object kept is a default
 * page style for the time before a window configuration exists. Widgets passed in must not be
 * null, since they are used unchecked.
 */
#include "widgets/bar_style.h"

#include <QLabel>
#include <QPushButton>

#include "app/veltor_service.h"
#include "widgets/chrome_color.h"

namespace com::quandrel::veltor::widgets {
namespace {

const service::TitleBarSettings& Settings() { return service::VelTorService::GetInstance().GetConfig().title_bar_; }

constexpr char kBarButtonStyle[] =
    "QPushButton {height:32;width:32;border-radius: 16px;  background-color: %1;}QPushButton:hover {  "
    "background-color: %2;}QPushButton:pressed {  background-color: %3;}";

}  // namespace

int BarStyle::BarHeight() {
  const int height = Settings().GetTitleBarHeight();
  return height > 0 ? height : 44;
}

int BarStyle::CapsuleRightMargin() {
  const int margin = service::VelTorService::GetInstance().GetConfig().capsule_.GetCapsuleRightMargin();
  return margin > 0 ? margin : 6;
}

std::shared_ptr<const domain::PageStyle> BarStyle::ForPage(const QString& page_path) {
  static const auto defaults = std::make_shared<const domain::PageStyle>();
  // The result shares ownership, so a style the caller holds stays alive even if the service later
  // replaces its window settings.
  const std::shared_ptr<domain::PageStyle>& window = service::VelTorService::GetInstance().app_config_.window;
  if (window == nullptr) return defaults;
  const auto found = window->pageStyles.find(page_path);
  // A page listed with a null style counts as not listed and falls through to the app-wide
  // settings.
  if (found != window->pageStyles.end() && found.value() != nullptr) return found.value();
  return window;
}

void BarStyle::ApplyButtonLook(QPushButton* back, QPushButton* home) {
  QString normal;
  QString hover;
  QString pressed;
  ChromeColor::ButtonShades(QColor(QStringLiteral("#FFFFFF")), &normal, &hover, &pressed);
  const QString style = QString::fromLatin1(kBarButtonStyle).arg(normal, hover, pressed);
  back->setStyleSheet(style);
  home->setStyleSheet(style);
}

void BarStyle::ApplyTitleFont(QLabel* title) {
  QFont font = title->font();
  const int size = Settings().GetTitleBarFontHeight();
  font.setPixelSize(size > 0 ? size : 16);
  const QString align = Settings().GetTitleBarFontAlign();
  if (align == QLatin1String("left")) {
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  } else if (align == QLatin1String("right")) {
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  } else {
    // Any other text, the empty one included, centres the title.
    title->setAlignment(Qt::AlignCenter);
  }
  const QString families = Settings().GetTitleBarFontFamilies();
  if (!families.isEmpty()) {
    // The configured families go first, so Qt tries them before the label's own. With "A,B" set on
    // a font that has B and C, the list becomes A, B, C.
    QStringList list = families.split(QLatin1Char(','), Qt::KeepEmptyParts);
    // Restyling a page again must not pile the same families up.
    for (const QString& family : font.families()) {
      if (!list.contains(family)) list << family;
    }
    font.setFamilies(list);
  }
  title->setFont(font);
}

void BarStyle::SetColour(QWidget* widget, QPalette::ColorRole role, const QString& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::All, role, QColor(colour));
  widget->setPalette(palette);
}

QString BarStyle::OrDefault(const QString& value, const char* fallback) {
  return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

}  // namespace com::quandrel::veltor::widgets
