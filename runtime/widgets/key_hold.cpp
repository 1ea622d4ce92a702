#include "widgets/key_hold.h"

#include <QApplication>
#include <QKeyEvent>
#include <QList>
#include <QWidget>

namespace com::quandrel::veltor::widgets {
namespace {

// Every engaged hold: focus that moves from one held layer into another (a dialog over the
// about pop-up) is no escape that a guard must undo.
QList<KeyHold*>& EngagedHolds() {
  static QList<KeyHold*> holds;
  return holds;
}

bool IsTabKey(const QKeyEvent* key) { return key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab; }

}  // namespace

KeyHold::KeyHold(QWidget* layer, bool guard) : QObject(layer), layer_(layer), guard_(guard) {}

KeyHold::~KeyHold() { EngagedHolds().removeAll(this); }

bool KeyHold::Inside(const QWidget* widget) const {
  return widget != nullptr && (widget == layer_ || layer_->isAncestorOf(widget));
}

void KeyHold::Engage() {
  if (!engaged_) {
    engaged_ = true;
    EngagedHolds().append(this);
    // The window's own focus widget: the one its keys go to, also while another window is
    // active.
    QWidget* focus = layer_->window()->focusWidget();
    previous_ = Inside(focus) ? nullptr : focus;
    // Over another held layer (the about pop-up opened from the menu): the focus goes back
    // where that layer would have given it.
    for (const KeyHold* hold : EngagedHolds()) {
      if (hold != this && hold->Inside(focus)) previous_ = hold->previous_;
    }
    layer_->installEventFilter(this);
    if (guard_) {
      connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
    }
  }
  if (layer_->isVisible() && !Inside(layer_->window()->focusWidget())) layer_->setFocus(Qt::OtherFocusReason);
}

void KeyHold::Release() {
  if (!engaged_) return;
  engaged_ = false;
  EngagedHolds().removeAll(this);
  layer_->removeEventFilter(this);
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  QPointer<QWidget> previous = previous_;
  previous_ = nullptr;
  QWidget* window = layer_->window();
  QWidget* focus = window->focusWidget();
  // Focus that went somewhere else meanwhile (a click into the page) stays there.
  if (focus != nullptr && !Inside(focus)) return;
  if (previous != nullptr && previous->window() == window && previous->isVisible() && previous->isEnabled()) {
    previous->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The widget that had the focus is gone (its page was replaced): the next one in the
  // window's focus chain that takes focus, as Tab would pick it.
  for (QWidget* next = layer_->nextInFocusChain(); next != nullptr && next != layer_; next = next->nextInFocusChain()) {
    if (next->window() == window && !Inside(next) && next->isVisible() && next->isEnabled() &&
        (next->focusPolicy() & Qt::TabFocus) != 0) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  if (focus != nullptr) focus->clearFocus();
}

void KeyHold::OnFocusChanged(QWidget* now) {
  // Only the latest change counts (a guard may run after another one moved the focus on).
  if (!engaged_ || now == nullptr || now != QApplication::focusWidget() || !layer_->isVisible()) return;
  if (now->window() != layer_->window()) return;  // another window (a dialog of its own)
  for (const KeyHold* hold : EngagedHolds()) {
    if (hold->Inside(now)) return;
  }
  layer_->setFocus(Qt::OtherFocusReason);
}

bool KeyHold::eventFilter(QObject* watched, QEvent* event) {
  if (watched == layer_) {
    if (event->type() == QEvent::ShortcutOverride) {
      // The key comes to the layer as a key press instead of starting a window shortcut.
      event->accept();
      return true;
    }
    if (event->type() == QEvent::KeyPress && IsTabKey(static_cast<QKeyEvent*>(event))) return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace com::quandrel::veltor::widgets
