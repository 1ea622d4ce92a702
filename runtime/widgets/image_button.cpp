/*
 * Shows an image in one of two ways: an svg goes to a child view in the layout, anything else
 * becomes a pixmap that paintEvent draws itself. SetImage picks the way by file suffix and
 * switches the other one off. Fading follows the same split, with an opacity effect on the svg
 * view and painter opacity for the pixmap.
 */
#include "widgets/image_button.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QSvgWidget>

#include "widgets/hand_cursor.h"

namespace com::quandrel::veltor::widgets {

ImageButton::ImageButton(QWidget* parent, int svg_side, int pixmap_side)
    : QPushButton(parent), layout_(new QHBoxLayout(this)), svg_side_(svg_side), pixmap_side_(pixmap_side) {
  // The button filters its own events, so the cursor rule runs before its normal handling.
  installEventFilter(this);
  setFocusPolicy(Qt::NoFocus);
  layout_->setSpacing(0);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setAlignment(Qt::AlignCenter);
}

void ImageButton::SetImage(const QString& path) {
  setProperty("imagePath", path);
  image_path_ = path;
  if (IsSvg(path)) {
    if (svg_ == nullptr) {
      svg_ = new QSvgWidget(this);
      svg_->setFixedSize(svg_side_, svg_side_);
      layout_->addWidget(svg_, 0, Qt::AlignCenter);
    }
    svg_->load(path);
    svg_->show();
    // A view created while the button is already disabled has missed the EnabledChange event, so
    // it must be faded here.
    ShowEnabledLook();
    pixmap_ = QPixmap();
  } else {
    if (svg_ != nullptr) svg_->hide();
    QPixmap loaded(path);
    pixmap_ = loaded.isNull() ? QPixmap()
                              : loaded.scaled(pixmap_side_, pixmap_side_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  update();
}

bool ImageButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this) HandCursor::Follow(event, this);
  return QPushButton::eventFilter(watched, event);
}

void ImageButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) ShowEnabledLook();
}

void ImageButton::ShowEnabledLook() {
  if (svg_ != nullptr) {
    if (isEnabled()) {
      // Qt deletes the installed effect when null is set, which is why disabling again creates a
      // new one.
      svg_->setGraphicsEffect(nullptr);
    } else if (svg_->graphicsEffect() == nullptr) {
      auto* faded = new QGraphicsOpacityEffect(svg_);
      faded->setOpacity(kDisabledOpacity);
      svg_->setGraphicsEffect(faded);
    }
  }
  update();
}

void ImageButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (image_path_.isEmpty() || IsSvg(image_path_) || pixmap_.isNull()) return;
  QPainter painter(this);
  if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
  // A 20-pixel image in a 32-pixel button starts at 6.
  painter.drawPixmap((width() - pixmap_.width()) / 2, (height() - pixmap_.height()) / 2, pixmap_);
}

}  // namespace com::quandrel::veltor::widgets
