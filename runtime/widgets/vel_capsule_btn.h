#pragma once

#include "widgets/image_button.h"

namespace com::quandrel::veltor::widgets {

// One button of the capsule: a 20 x 20 svg view or a pixmap scaled to fit 20 x 20.
class VelCapsuleBtn : public ImageButton {
  Q_OBJECT

 public:
  explicit VelCapsuleBtn(QWidget* parent);
};

}  // namespace com::quandrel::veltor::widgets
