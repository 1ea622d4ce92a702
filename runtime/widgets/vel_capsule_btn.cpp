/*
 * Gives ImageButton the 20 x 20 image size of a capsule button.
 */
#include "widgets/vel_capsule_btn.h"

namespace com::quandrel::veltor::widgets {

VelCapsuleBtn::VelCapsuleBtn(QWidget* parent) : ImageButton(parent, 20, 20) {}

}  // namespace com::quandrel::veltor::widgets
