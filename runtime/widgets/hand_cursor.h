#pragma once

class QEvent;
class QWidget;

namespace com::quandrel::veltor::widgets {

// The chrome's pointer rule: entering a button shows the pointing hand, leaving it the
// arrow. Event filters call Follow with the widget whose cursor changes; the event is never
// consumed.
class HandCursor {
 public:
  static void Follow(const QEvent* event, QWidget* target);
};

}  // namespace com::quandrel::veltor::widgets
