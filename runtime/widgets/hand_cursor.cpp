/*
 * Sets a widget's cursor from enter and leave events; other event types and null arguments change
 * nothing.
 */
#include "widgets/hand_cursor.h"

#include <QEvent>
#include <QWidget>

namespace com::quandrel::veltor::widgets {

void HandCursor::Follow(const QEvent* event, QWidget* target) {
  if (event == nullptr || target == nullptr) return;
  if (event->type() == QEvent::Enter) target->setCursor(Qt::PointingHandCursor);
  if (event->type() == QEvent::Leave) target->setCursor(Qt::ArrowCursor);
}

}  // namespace com::quandrel::veltor::widgets
