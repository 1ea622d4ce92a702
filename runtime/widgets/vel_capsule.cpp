/*
 * Draws up to four window buttons as one pill and turns their clicks into SubWidgetNotify. Four
 * flags hold which buttons show; SetButtonVisible changes them, and ApplyStyle derives visibility,
 * borders, sizes and images from the flags and the capsule settings. The outline has no widget of
 * its own: each button carries the part that falls to it, and the spacers continue it between
 * buttons. The maximize button also depends on the window's state, which UpdateMaximizeIcon reads.
 */
#include "widgets/vel_capsule.h"

#include <QEvent>
#include <QHBoxLayout>
#include <algorithm>

#include "app/veltor_service.h"
#include "widgets/bar_style.h"
#include "widgets/chrome_color.h"
#include "widgets/chrome_meta_types.h"
#include "widgets/vel_capsule_btn.h"
#include "widgets/vel_capsule_spacer.h"

namespace com::quandrel::veltor::widgets {
namespace {

const service::CapsuleSettings& CapsuleLook() { return service::VelTorService::GetInstance().GetConfig().capsule_; }

// Top and bottom border, left and right border, left and right corner radii of one button.
struct Edges {
  int top_bottom;
  int left;
  int right;
  int left_radius;
  int right_radius;
};

// %1 is the top and bottom border, %2 the left, %3 the right, %4 and %5 the left and right radii,
// %6 the outline, %7 to %9 the three backgrounds. The text uses %3 before %2, so arguments must
// follow the numbers, not the text.
constexpr char kCapsuleButtonStyle[] =
    "QPushButton {height:32;width:44;    border-top: %1px solid %6;    border-right: %3px solid %6;    "
    "border-bottom: %1px solid %6;    border-left: %2px solid %6;    border-top-left-radius: %4px;    "
    "border-top-right-radius: %5px;    border-bottom-right-radius: %5px;    border-bottom-left-radius: %4px;    "
    "background-color: %7;}QPushButton:hover {    background-color: %8;}QPushButton:pressed {    "
    "background-color: %9;}";

}  // namespace

struct VelCapsule::Metrics {
  int unit;
  int height;
  int radius;
  int border;
  QString outline;
  QString background;
  QString hover;
  QString pressed;
};

VelCapsule::VelCapsule(QWidget* parent) : QWidget(parent) {
  RegisterChromeMetaTypes();
  // An explicit hide keeps the capsule from appearing with its parent; it needs its own show.
  hide();
  setContentsMargins(0, 0, 0, 0);
  more_button_ = new VelCapsuleBtn(this);
  minimize_button_ = new VelCapsuleBtn(this);
  maximize_button_ = new VelCapsuleBtn(this);
  close_button_ = new VelCapsuleBtn(this);
  const std::pair<VelCapsuleBtn*, const char*> names[] = {{more_button_, "moreButton"},
                                                          {minimize_button_, "minimizeButton"},
                                                          {maximize_button_, "maximizeButton"},
                                                          {close_button_, "closeButton"}};
  for (const auto& [button, name] : names) {
    button->setFlat(true);
    button->setObjectName(QString::fromLatin1(name));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(button, &QPushButton::clicked, this, &VelCapsule::OnClicked);
  }
  SetTooltips();
  first_separator_ = new VelCapsuleSpacer();
  second_separator_ = new VelCapsuleSpacer();
  third_separator_ = new VelCapsuleSpacer();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(more_button_, 1, Qt::AlignRight);
  layout->addWidget(first_separator_, 0);
  layout->addWidget(minimize_button_, 1, Qt::AlignRight);
  layout->addWidget(second_separator_, 0);
  layout->addWidget(maximize_button_, 1, Qt::AlignRight);
  layout->addWidget(third_separator_, 0);
  layout->addWidget(close_button_, 1, Qt::AlignRight);
  for (VelCapsuleSpacer* separator : {first_separator_, second_separator_, third_separator_}) {
    separator->setFixedSize(1, 32);
  }
  const int width = CapsuleLook().GetCapsuleWidth();
  const int height = CapsuleLook().GetCapsuleHeight();
  setFixedSize(width > 0 ? width : 128, height > 0 ? height : 32);
  // No flag is set yet, so this leaves the capsule with no buttons and a width of 0 until
  // SetButtonVisible.
  ApplyStyle();
}

void VelCapsule::SetButtonVisible(const QString& name, bool visible) {
  if (name == QLatin1String("more")) more_visible_ = visible;
  if (name == QLatin1String("minimize")) minimize_visible_ = visible;
  if (name == QLatin1String("maximize")) maximize_visible_ = visible;
  if (name == QLatin1String("close")) close_visible_ = visible;
  // A change to one button can move the pill's ends to others, so all are restyled.
  ApplyStyle();
}

VelCapsule::Metrics VelCapsule::ReadMetrics() const {
  const auto& settings = CapsuleLook();
  Metrics m;
  const int width = settings.GetCapsuleWidth();
  const int height = settings.GetCapsuleHeight();
  const int radius = settings.GetCapsuleRadius();
  // A setting of 176 gives 44 px per button; integer division drops a remainder, so 130 gives 32.
  // Zero or less falls back to the default.
  m.unit = width > 0 ? width / 4 : 32;
  m.height = height > 0 ? height : 32;
  m.radius = radius > 0 ? radius : 16;
  // At least 1 px, as in VelCapsuleSpacer::paintEvent, so that button and spacer outlines meet.
  m.border = std::max(1, settings.GetCapsuleBorderWidth());
  const QColor outline(settings.GetCapsuleBorderLightColor());
  const QColor background(settings.GetCapsuleBackgroundLightColor());
  m.outline = ChromeColor::Rgba(outline, QStringLiteral("1"));
  m.background = ChromeColor::Rgba(background, QStringLiteral("0.5"));
  const QString hover = settings.GetCapsuleHoverColor();
  const QString pressed = settings.GetCapsulePressedColor();
  // An empty hover or pressed setting is derived from the background with a factor of 0.95 or
  // 0.85; a set one enters the style sheet unchanged.
  m.hover = hover.isEmpty() ? ChromeColor::Rgba(ChromeColor::Shade(background, 0.95), QStringLiteral("0.5")) : hover;
  m.pressed =
      pressed.isEmpty() ? ChromeColor::Rgba(ChromeColor::Shade(background, 0.85), QStringLiteral("0.5")) : pressed;
  return m;
}

void VelCapsule::ApplyStyle() {
  // Counted from the flags because isVisible() is false for every child while the capsule is
  // hidden.
  const int n = int(more_visible_) + int(minimize_visible_) + int(maximize_visible_) + int(close_visible_);
  // Each separator follows the button on its left: all three show with four buttons, none with a
  // single one.
  first_separator_->setVisible(more_visible_ && n > 1);
  second_separator_->setVisible(minimize_visible_ && n > 1);
  third_separator_->setVisible(maximize_visible_ && n > 1);
  more_button_->setVisible(more_visible_);
  minimize_button_->setVisible(minimize_visible_);
  maximize_button_->setVisible(maximize_visible_);
  close_button_->setVisible(close_visible_);
  const Metrics m = ReadMetrics();
  ApplyStyleSheets(m, n);
  ApplySizes(m, n);
  ApplyImages();
  update();
}

// The leftmost visible button gets the left border and radii, the rightmost the right ones, and
// sides facing a neighbour get 0. With only more and close visible, border 1 and radius 16, more
// gets {1, 1, 0, 16, 0} and close {1, 0, 1, 0, 16}. A button on its own gets both ends.
void VelCapsule::ApplyStyleSheets(const Metrics& m, int n) {
  const bool only = n == 1;
  const int b = m.border;
  const int r = m.radius;
  const Edges more{b, b, only ? b : 0, r, only ? r : 0};
  const bool nothing_right_of_minimize = !maximize_visible_ && !close_visible_;
  const Edges minimize{b, more_visible_ ? 0 : b, nothing_right_of_minimize ? b : 0, more_visible_ ? 0 : r,
                       nothing_right_of_minimize ? r : 0};
  const bool nothing_left_of_maximize = !more_visible_ && !minimize_visible_;
  const Edges maximize{b, nothing_left_of_maximize ? b : 0, close_visible_ ? 0 : b, nothing_left_of_maximize ? r : 0,
                       close_visible_ ? 0 : r};
  const Edges close{b, only ? b : 0, b, only ? r : 0, r};
  const std::pair<VelCapsuleBtn*, Edges> buttons[] = {
      {more_button_, more}, {minimize_button_, minimize}, {maximize_button_, maximize}, {close_button_, close}};
  for (const auto& [button, e] : buttons) {
    // The nine-argument arg() fills all places in one pass, so a % in a setting's text is not
    // taken for a place.
    button->setStyleSheet(QString::fromLatin1(kCapsuleButtonStyle)
                              .arg(QString::number(e.top_bottom), QString::number(e.left), QString::number(e.right),
                                   QString::number(e.left_radius), QString::number(e.right_radius), m.outline,
                                   m.background, m.hover, m.pressed));
  }
}

void VelCapsule::ApplySizes(const Metrics& m, int n) {
  const int unit = n == 0 ? 0 : m.unit;
  // Room for n buttons and n - 1 one-pixel gaps: four of 32 px give 4 * 32 + 4 - 1 = 131. The max
  // makes the width 0, not -1, when no button shows.
  setFixedSize(std::max(1, n * unit + n) - 1, m.height);
  for (VelCapsuleSpacer* separator : {first_separator_, second_separator_, third_separator_}) {
    separator->setFixedHeight(m.height);
  }
  const int more_width = CapsuleLook().GetCapsuleMoreWidth();
  const int close_width = CapsuleLook().GetCapsuleCloseWidth();
  // A configured width makes the button a square of that side; otherwise it takes one unit and the
  // full height.
  if (more_width > 0) {
    more_button_->setFixedSize(more_width, more_width);
  } else {
    more_button_->setFixedSize(unit, m.height);
  }
  if (close_width > 0) {
    close_button_->setFixedSize(close_width, close_width);
  } else {
    close_button_->setFixedSize(unit, m.height);
  }
  minimize_button_->setFixedSize(unit, m.height);
  maximize_button_->setFixedSize(unit, m.height);
}

void VelCapsule::ApplyImages() {
  const auto& settings = CapsuleLook();
  more_button_->SetImage(BarStyle::OrDefault(settings.GetCapsuleMoreLightImage(), ":/images/res/miniapps_menu_light.svg"));
  minimize_button_->SetImage(
      BarStyle::OrDefault(settings.GetCapsuleMinimizeLightImage(), ":/images/res/miniapps_minimize_light.svg"));
  close_button_->SetImage(BarStyle::OrDefault(settings.GetCapsuleCloseLightImage(), ":/images/res/miniapps_close_light.svg"));
  UpdateMaximizeIcon();
}

// Shows what a press would do next: restore when maximized, maximize otherwise. The capsule does
// not watch the window state, so a change from elsewhere needs a call to this or to ApplyStyle
// before the image follows.
void VelCapsule::UpdateMaximizeIcon() {
  const auto& settings = CapsuleLook();
  if (window()->isMaximized()) {
    maximize_button_->setToolTip(tr("normalize"));
    maximize_button_->SetImage(
        BarStyle::OrDefault(settings.GetCapsuleNormalizeLightImage(), ":/images/res/miniapps_normalize_light.svg"));
  } else {
    maximize_button_->setToolTip(tr("maximize"));
    maximize_button_->SetImage(
        BarStyle::OrDefault(settings.GetCapsuleMaximizeLightImage(), ":/images/res/miniapps_maximize_light.svg"));
  }
}

void VelCapsule::SetBackgroundColor(const QString& colour) {
  for (VelCapsuleBtn* button : {close_button_, more_button_}) {
    QPalette palette = button->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QColor(colour));
    button->setPalette(palette);
  }
}

// Independent of the visibility flag; ApplyStyle does not reset it.
void VelCapsule::DisableMoreButton(bool disabled) { more_button_->setEnabled(!disabled); }

void VelCapsule::OnClicked() {
  // Buttons are told apart by sender(), so a direct call outside a signal matches none and emits
  // nothing.
  const QObject* source = sender();
  if (source == more_button_) {
    emit SubWidgetNotify(domain::kShowMoreMenu, QVariant());
  } else if (source == close_button_) {
    emit SubWidgetNotify(domain::kClose, QVariant());
  } else if (source == minimize_button_) {
    emit SubWidgetNotify(domain::kMinimize, QVariant());
  } else if (source == maximize_button_) {
    emit SubWidgetNotify(domain::kMaximize, QVariant());
    // Directly connected slots have run by now, so a window state they changed is already seen.
    UpdateMaximizeIcon();
  }
}

void VelCapsule::SetTooltips() {
  more_button_->setToolTip(tr("more"));
  minimize_button_->setToolTip(tr("minimize"));
  close_button_->setToolTip(tr("close"));
  maximize_button_->setToolTip(window()->isMaximized() ? tr("normalize") : tr("maximize"));
}

void VelCapsule::changeEvent(QEvent* event) {
  // tr() is resolved when SetTooltips runs, so the texts must be fetched again for a new language.
  if (event->type() == QEvent::LanguageChange) SetTooltips();
  QWidget::changeEvent(event);
}

}  // namespace com::quandrel::veltor::widgets
