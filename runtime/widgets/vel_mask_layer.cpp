/*
 * Takes its parent's size once, at construction, and turns a press of any mouse button into a hide
 * that is reported to listeners.
 */
#include "widgets/vel_mask_layer.h"

namespace com::quandrel::veltor::widgets {

VelMaskLayer::VelMaskLayer(QWidget* parent) : QWidget(parent) {
  setStyleSheet(QStringLiteral("background:transparent;"));
  setAttribute(Qt::WA_TranslucentBackground);
  if (parent != nullptr) setFixedSize(parent->size());
  hide();
}

void VelMaskLayer::HideLayer() {
  hide();
  emit Hided();
}

void VelMaskLayer::mousePressEvent(QMouseEvent*) { HideLayer(); }

}  // namespace com::quandrel::veltor::widgets
