#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace com::quandrel::veltor::widgets {

// Keeps the keyboard inside one layer of the applet window (the dialog layer, a pop-up)
// while the layer asks for it, so that no key reaches the page underneath: the layer takes
// the focus, Tab cannot walk out of it, the window's shortcuts stay quiet, and when `guard`
// is set, focus that something else in the window takes (a page that loads behind) comes
// back to it. Released, the layer gives the focus back to the widget that had it before,
// unless the focus has meanwhile gone somewhere else on purpose. The layer itself handles
// its keys in its keyPressEvent; Tab and shortcut keys come there too. Main thread only.
class KeyHold : public QObject {
 public:
  KeyHold(QWidget* layer, bool guard);
  ~KeyHold() override;

  // Takes the focus into the layer (again, when something took it away). A layer that is
  // not shown yet gets it when it shows: call again then.
  void Engage();
  // Hands the focus back; nothing when not engaged.
  void Release();
  bool Engaged() const { return engaged_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Inside(const QWidget* widget) const;
  void OnFocusChanged(QWidget* now);

  QWidget* layer_;
  bool guard_;
  bool engaged_ = false;
  QPointer<QWidget> previous_;
};

}  // namespace com::quandrel::veltor::widgets
