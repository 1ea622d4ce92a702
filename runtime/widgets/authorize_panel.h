#pragma once

#include <QPushButton>

class QVBoxLayout;

namespace com::quandrel::veltor::widgets::modal {

// What the two authorisation panels share: a flat frame with rounded top corners, at most
// 700 px wide and 245 px high, centred at the bottom of the mask layer, with a vertical box
// that aligns its content to the top.
class AuthorizePanel : public QPushButton {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 700;
  static constexpr int kHeight = 245;

  AuthorizePanel(QWidget* parent, const QString& object_name);

  // The panel's width in the current mask layer: min(layer width, 700).
  int PanelWidth() const;
  // Centred at the bottom of the mask layer.
  void Place();

 protected:
  QVBoxLayout* Box() const { return box_; }
  // "color: #<hex>;font-size: <size>px;" from a colour setting (hex without "#") and a size.
  static QString TextStyle(const QString& colour_hex, int size);

 private:
  QVBoxLayout* box_;
};

}  // namespace com::quandrel::veltor::widgets::modal
