#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "domain/sub_widget_notify_type.h"

class QGridLayout;
class QMouseEvent;

namespace com::quandrel::veltor::widgets {

class KeyHold;
class VelTorVcAbout;
class VelTorVcMenuButton;

// The more-menu under the right end of the title bar: the applet's logo, name and
// description (opening the about pop-up), a grid of the applet's and the host's menu items,
// and the built-in actions (re-enter, debug mode, feedback and complaint). Every item
// reports through SubWidgetNotify and hides the menu. A child widget of the owner's window,
// raised over it, holding the keyboard while it shows; it closes as a pop-up does: when it
// loses the focus, on Escape, on any click outside it and when the window changes state.
class VelTorVcMenu : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColumns = 5;

  // `owner` is the title bar; the menu, its mask and its about pop-up live in its window.
  explicit VelTorVcMenu(QWidget* owner);

  // Rebuilds the middle grid from the applet's menu list and the host's list.
  void RefreshRegisterMenu();
  // Moves a visible menu to (x, y) in window coordinates; re-centres a visible about pop-up.
  void MoveIfVisible(int x, int y);
  // The mask over the window and the about pop-up centred on it.
  void ShowAbout();

  QWidget* Mask() const { return mask_; }
  VelTorVcAbout* About() const { return about_; }
  QWidget* MiddleSection() const { return middle_section_; }
  QGridLayout* MiddleGrid() const { return middle_grid_; }

 signals:
  void SubWidgetNotify(domain::SubWidgetNotifyType type, const QVariant& data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* BuildTopSection();
  QWidget* BuildBottomSection();
  void BuildMask();
  // A new item in the middle grid at the next cell.
  VelTorVcMenuButton* AddMiddleItem(const QString& icon, const QString& caption);
  QGridLayout* NewMiddleGrid();
  void ReportItem(const QString& id, const QString& type);
  void OpenFeedback();
  // A press anywhere while the menu shows: outside it, the menu closes. True when the press
  // is spent on that (the more button, which would open the menu again).
  bool PressOutside(QObject* target, const QMouseEvent* press);

  QWidget* owner_;
  QWidget* mask_ = nullptr;
  QWidget* owner_window_;
  QWidget* middle_section_ = nullptr;
  QGridLayout* middle_grid_ = nullptr;
  VelTorVcAbout* about_ = nullptr;
  int item_count_ = 0;
  int columns_ = kColumns;
  int margin_ = 16;
  KeyHold* key_hold_;
};

}  // namespace com::quandrel::veltor::widgets
