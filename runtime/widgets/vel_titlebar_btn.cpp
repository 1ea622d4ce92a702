/*
 * Passes the two fixed image sizes on to ImageButton.
 */
#include "widgets/vel_titlebar_btn.h"

namespace com::quandrel::veltor::widgets {

VelTitlebarBtn::VelTitlebarBtn(QWidget* parent) : ImageButton(parent, 22, 44) {}

}  // namespace com::quandrel::veltor::widgets
