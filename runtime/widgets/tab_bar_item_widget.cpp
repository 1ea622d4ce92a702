/*
 * Draws one tab as a flat button holding an icon label, a text label and two floating markers. The
 * stored paths and colours are separate from what is on screen: the setters for them only store,
 * and Refresh loads the icon and applies the colour for the current selection. The markers are
 * outside the layout, so they are placed by hand over the icon and again after each resize.
 */
#include "widgets/tab_bar_item_widget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/path_util.h"
#include "storage/app_pkg_manager.h"
#include "widgets/chrome_color.h"
#include "widgets/device_pixmap.h"
#include "widgets/hand_cursor.h"
#include "widgets/plain_text.h"

namespace com::quandrel::veltor::widgets {
namespace {

constexpr char kMarkerStyle[] =
    "QPushButton{\n    font-size: 12px;\n    border:0px;\n    color: white;\n    "
    "border-image:url(:/images/res/red_dot.png); }";

// An empty path stays empty instead of becoming the bare directory, so Refresh can tell that there
// is no icon.
QString InCodeDir(const QString& path) {
  return path.isEmpty() ? QString() : util::PathUtil::CurrentAppletCodeDir() + QLatin1Char('/') + path;
}

QPushButton* Marker(QWidget* parent, int side) {
  auto* marker = new QPushButton(parent);
  marker->setFixedSize(side, side);
  marker->setStyleSheet(QString::fromLatin1(kMarkerStyle));
  marker->setFlat(true);
  marker->setFocusPolicy(Qt::NoFocus);
  // Hidden explicitly, so that showing the item does not show the marker with it.
  marker->hide();
  return marker;
}

}  // namespace

TabBarItemWidget::TabBarItemWidget(const QString& text, const QString& page_path, const QString& icon_path,
                                   const QString& selected_icon_path, const QString& color,
                                   const QString& selected_color, QWidget* parent)
    : QPushButton(parent), page_path_(page_path), icon_path_(InCodeDir(icon_path)),
      selected_icon_path_(InCodeDir(selected_icon_path)),
      selected_text_color_(ChromeColor::IsSafe(selected_color) ? selected_color : QStringLiteral("#23aaf2")),
      text_color_(ChromeColor::IsSafe(color) ? color : QStringLiteral("black")), icon_label_(new QLabel(this)),
      text_label_(new QLabel(this)), badge_(Marker(this, 28)), red_dot_(Marker(this, 20)) {
  installEventFilter(this);
  setFixedHeight(48);
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet(QStringLiteral("QPushButton{background-color:transparent;border:0px;}"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignCenter);
  icon_label_->setFixedSize(32, 32);
  icon_label_->setAlignment(Qt::AlignCenter);
  text_label_->setTextFormat(Qt::PlainText);
  text_label_->setAlignment(Qt::AlignCenter);
  text_label_->setText(text);
  layout->addWidget(icon_label_, 0, Qt::AlignHCenter);
  layout->addWidget(text_label_, 0, Qt::AlignHCenter);
  // The first icon is read from the package by its relative path, while Refresh reads by the full
  // path. An item starts unselected, so only the normal icon is needed; if loading fails, the icon
  // label stays empty.
  std::string bytes;
  if (!icon_path.isEmpty() &&
      manager::AppPkgManager::GetInstance().LoadPackageEntry("__APP__", icon_path.toStdString(), &bytes)) {
    QPixmap pixmap;
    if (pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), uint(bytes.size()))) ShowIcon(pixmap);
  }
  ApplyTextColour();
}

QString TabBarItemWidget::Text() const { return text_label_->text(); }

void TabBarItemWidget::ShowIcon(const QPixmap& pixmap) {
  icon_label_->setPixmap(DevicePixmap::Fit(pixmap.toImage(), 32, icon_label_->devicePixelRatioF()));
}

void TabBarItemWidget::ApplyTextColour() {
  text_label_->setStyleSheet(
      QStringLiteral("QLabel{color:%1;font-size: 16px;}").arg(selected_ ? selected_text_color_ : text_color_));
}

void TabBarItemWidget::SetSelected(bool selected) {
  // Selecting again what is already selected reads no file. New paths or colours therefore need a
  // direct Refresh call.
  if (selected == selected_) return;
  selected_ = selected;
  Refresh();
}

void TabBarItemWidget::Refresh() {
  const QString path = selected_ ? selected_icon_path_ : icon_path_;
  QPixmap pixmap;
  // When there is no path or the read fails, the previous icon stays, but the text colour still
  // changes.
  if (!path.isEmpty() && manager::AppPkgManager::GetInstance().ReadFile(path.toStdString(), &pixmap, false)) {
    ShowIcon(pixmap);
  }
  ApplyTextColour();
}

void TabBarItemWidget::SetTextColor(const QString& colour) {
  if (ChromeColor::IsSafe(colour)) text_color_ = colour;
}

void TabBarItemWidget::SetSelectedTextColor(const QString& colour) {
  if (ChromeColor::IsSafe(colour)) selected_text_color_ = colour;
}

void TabBarItemWidget::SetText(const QString& text) { text_label_->setText(text); }

void TabBarItemWidget::PlaceOnIcon(QWidget* marker) {
  const QRect icon = icon_label_->geometry();
  // The marker is centred on the icon's right edge: with the icon at x 34 and 32 wide, a 28-px
  // badge goes to 34 + 32 - 14 = 52. It is raised so that the labels do not cover it.
  marker->move(icon.x() + icon.width() - marker->width() / 2, icon.y());
  marker->raise();
}

void TabBarItemWidget::SetBadge(const QString& text) {
  // "1234" is shown whole and "12345" becomes "...". The red dot is not touched here; the caller
  // hides it.
  badge_->setText(PlainText::ForButton(text.size() >= 5 ? QStringLiteral("...") : text));
  PlaceOnIcon(badge_);
  badge_->setVisible(!text.isEmpty());
}

void TabBarItemWidget::ShowRedDot() {
  PlaceOnIcon(red_dot_);
  red_dot_->show();
}

// The constructor installs the item as its own filter, so its own events arrive here before their
// normal handling.
bool TabBarItemWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this) HandCursor::Follow(event, this);
  return QPushButton::eventFilter(watched, event);
}

void TabBarItemWidget::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  // A new width moves the centred icon, and a marker would stay behind at its old place. If both
  // markers are set, only the red dot is moved.
  if (red_dot_->isVisibleTo(this)) {
    ShowRedDot();
  } else if (badge_->isVisibleTo(this)) {
    PlaceOnIcon(badge_);
  }
}

}  // namespace com::quandrel::veltor::widgets
