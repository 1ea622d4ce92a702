/*
 * Paints one pixel column that carries the pill's outline and background across the gap between
 * two buttons. Settings are read at each paint; the outline is opaque and the background half
 * transparent, as in the buttons' style sheets.
 */
#include "widgets/vel_capsule_spacer.h"

#include <QPainter>
#include <algorithm>

#include "app/veltor_service.h"

namespace com::quandrel::veltor::widgets {

VelCapsuleSpacer::VelCapsuleSpacer(QWidget*) : QWidget(nullptr) {}

void VelCapsuleSpacer::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  const auto& capsule = service::VelTorService::GetInstance().GetConfig().capsule_;
  const int h = height();
  const int border = std::max(1, capsule.GetCapsuleBorderWidth());
  // A height of 32 puts the divider's ends at rows 6 and 25, from 6.4 and 25.6 cut to whole
  // pixels.
  const int divider_top = static_cast<int>(0.2 * h);
  const int divider_bottom = static_cast<int>(0.8 * h);
  QPainter painter(this);
  QColor outline(capsule.GetCapsuleBorderLightColor());
  outline.setAlphaF(1.0);
  painter.setPen(outline);
  painter.drawLine(0, 0, 0, border - 1);
  painter.drawLine(0, h - border, 0, h - 1);
  painter.drawLine(0, divider_top, 0, divider_bottom);
  QColor background(capsule.GetCapsuleBackgroundLightColor());
  background.setAlphaF(0.5);
  painter.setPen(background);
  painter.drawLine(0, border, 0, divider_top - 1);
  painter.drawLine(0, divider_bottom - 1, 0, h - 1 - border);
}

}  // namespace com::quandrel::veltor::widgets
