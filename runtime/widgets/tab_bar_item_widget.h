#pragma once

#include <QPushButton>

class QLabel;

namespace com::quandrel::veltor::widgets {

// One item of the tab bar: icon over text, with a badge or a red dot at the icon's top
// right corner. Icons come from the applet's packages.
class TabBarItemWidget : public QPushButton {
  Q_OBJECT

 public:
  TabBarItemWidget(const QString& text, const QString& page_path, const QString& icon_path,
                   const QString& selected_icon_path, const QString& color, const QString& selected_color,
                   QWidget* parent);

  const QString& PagePath() const { return page_path_; }
  bool Selected() const { return selected_; }
  QString Text() const;
  const QString& IconPath() const { return icon_path_; }
  const QString& SelectedIconPath() const { return selected_icon_path_; }
  const QString& TextColor() const { return text_color_; }
  const QString& SelectedTextColor() const { return selected_text_color_; }
  QLabel* IconLabel() const { return icon_label_; }
  QLabel* TextLabel() const { return text_label_; }
  QPushButton* Badge() const { return badge_; }
  QPushButton* RedDot() const { return red_dot_; }

  void SetSelected(bool selected);
  // Icon and text colour for the current state.
  void Refresh();
  // Colours that are no colours leave the current one.
  void SetTextColor(const QString& colour);
  void SetSelectedTextColor(const QString& colour);
  void SetText(const QString& text);
  void SetIcon(const QString& full_path) { icon_path_ = full_path; }
  void SetSelectedIcon(const QString& full_path) { selected_icon_path_ = full_path; }
  // "..." for five characters or more; hidden for an empty text.
  void SetBadge(const QString& text);
  void ShowRedDot();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceOnIcon(QWidget* marker);
  void ShowIcon(const QPixmap& pixmap);
  void ApplyTextColour();

  QString page_path_;
  QString icon_path_;
  QString selected_icon_path_;
  QString selected_text_color_;
  QString text_color_;
  bool selected_ = false;
  QLabel* icon_label_;
  QLabel* text_label_;
  QPushButton* badge_;
  QPushButton* red_dot_;
};

}  // namespace com::quandrel::veltor::widgets
