#pragma once

#include "widgets/image_button.h"

namespace com::quandrel::veltor::widgets {

// The back and home button of the title bar and the navigation bars: a 22 x 22 svg view, or a
// pixmap scaled to fit 44 x 44 (larger than the 32-px button, so it is clipped).
class VelTitlebarBtn : public ImageButton {
  Q_OBJECT

 public:
  explicit VelTitlebarBtn(QWidget* parent);
};

}  // namespace com::quandrel::veltor::widgets
