#pragma once

#include <QWidget>

namespace com::quandrel::veltor::widgets {

// A transparent layer the size of the applet window, created hidden. The window hides it on
// moves, resizes and kHideMaskLayer; each hide reports Hided, which closes the more-menu.
// On this platform it is always a child widget of the window.
class VelMaskLayer : public QWidget {
  Q_OBJECT

 public:
  explicit VelMaskLayer(QWidget* parent);

  // Hides the layer and reports Hided (also when it was not visible).
  void HideLayer();

 signals:
  void Hided();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace com::quandrel::veltor::widgets
