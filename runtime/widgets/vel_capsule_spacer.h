#pragma once

#include <QWidget>

namespace com::quandrel::veltor::widgets {

// The one-pixel piece between two capsule buttons: the outline's top and bottom edges and a
// short divider in the middle, with the button background between them.
class VelCapsuleSpacer : public QWidget {
  Q_OBJECT

 public:
  // Created without a parent; the capsule's layout adopts it.
  explicit VelCapsuleSpacer(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace com::quandrel::veltor::widgets
