/*
 * Lays one button over an anchor as the dimming surface and keeps the area that takes the mouse in
 * step with what is shown. Level changes, resizes and the frames' own show, hide and move events
 * all lead to UpdateInputRegion, which chooses between the whole layer, the shown frames and
 * nothing. SetMaskOpacity has no effect until a button has been created.
 */
#include "widgets/modal_mask_widget.h"

#include <QChildEvent>
#include <QPushButton>
#include <QRegion>

namespace com::quandrel::veltor::widgets {

ModalMaskWidget::ModalMaskWidget(QWidget* parent) : QWidget(parent) {}

ModalMaskWidget::~ModalMaskWidget() { click_callback_ = nullptr; }

void ModalMaskWidget::SetClickCallback(std::function<void()> callback, double level) {
  CreateBackgroundButton(level);
  click_callback_ = std::move(callback);
  QObject::connect(background_, &QPushButton::clicked, this, [this] {
    if (click_callback_) click_callback_();
  });
}

void ModalMaskWidget::CreateBackgroundButton(double level) {
  background_ = new QPushButton(this);
  background_->setObjectName(QStringLiteral("background"));
  background_->setText(QString());
  // A click on the mask must not take the keyboard from the dialog layer.
  background_->setFocusPolicy(Qt::NoFocus);
  PaintLevel(level);
  background_->move(0, 0);
  // A new child starts on top of its siblings; lowering it puts the mask beneath frames created
  // earlier.
  background_->lower();
  background_->show();
  level_ = level;
  UpdateInputRegion();
}

void ModalMaskWidget::SetMaskOpacity(double level) {
  if (background_ == nullptr) return;
  level_ = level;
  if (level < 0.01) {
    background_->hide();
  } else {
    PaintLevel(level);
    background_->show();
  }
  UpdateInputRegion();
}

void ModalMaskWidget::PaintLevel(double level) {
  // A level of 0.9 gives alpha 230 and 0.01 gives 3; levels outside 0 to 1 are clamped.
  const int alpha = qBound(0, qRound(level * 255), 255);
  background_->setStyleSheet(
      QStringLiteral("QPushButton{background-color: rgba(86,86,86,%1);border: 0;}").arg(alpha));
}

// Goes through global coordinates because the anchor may be nested at any depth, while setGeometry
// expects the parent's. With the parent at global (100, 50) and the anchor at (100, 90) the result
// is (0, 40).
QPoint ModalMaskWidget::AnchorOrigin(QWidget* anchor) const {
  const QPoint global = anchor->mapToGlobal(QPoint(0, 0));
  return parentWidget() != nullptr ? parentWidget()->mapFromGlobal(global) : global;
}

void ModalMaskWidget::FollowAnchor(QWidget* anchor) {
  if (anchor == nullptr) return;
  setGeometry(QRect(AnchorOrigin(anchor), anchor->size()));
  if (background_ != nullptr) background_->setFixedSize(anchor->size());
}

void ModalMaskWidget::SetGeometryInAnchor(QWidget* anchor, int x, int y, int w, int h) {
  if (anchor == nullptr) return;
  if (background_ != nullptr) background_->setFixedSize(w, h);
  setGeometry(QRect(AnchorOrigin(anchor) + QPoint(x, y), QSize(w, h)));
}

void ModalMaskWidget::childEvent(QChildEvent* event) {
  // Watches each child widget from the moment it is added, so sheets created later update the
  // input region without registering themselves.
  if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType()) {
    event->child()->installEventFilter(this);
  }
  QWidget::childEvent(event);
}

bool ModalMaskWidget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    // These two arrive even while the layer is hidden, so the region is already right when it
    // appears.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Move:
    case QEvent::Resize:
      // The button is left out because the methods that show or hide it update the region
      // themselves.
      if (watched != background_) UpdateInputRegion();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void ModalMaskWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateInputRegion();
}

void ModalMaskWidget::UpdateInputRegion() {
  // A shown button claims the whole layer, so any earlier mask has to be cleared or clicks beside
  // the frames would reach the page.
  if (background_ != nullptr && background_->isVisibleTo(this)) {
    clearMask();
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    return;
  }
  QRegion frames;
  for (QObject* child : children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget != nullptr && widget != background_ && widget->isVisibleTo(this)) frames += widget->geometry();
  }
  // Clipped to the layer, which is why a resize has to recompute the region. A lone 120 x 120 box
  // in a 400 x 700 layer leaves only its own square clickable.
  frames &= rect();
  // An empty mask would mean no mask at all, so an overlay without a shown frame becomes
  // transparent for the mouse instead.
  setAttribute(Qt::WA_TransparentForMouseEvents, frames.isEmpty());
  if (frames.isEmpty()) {
    clearMask();
  } else {
    setMask(frames);
  }
}

}  // namespace com::quandrel::veltor::widgets
