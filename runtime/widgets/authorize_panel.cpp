/*
 * Gives a panel its frame, its box layout and its place in the parent. The constructor sets only a
 * provisional geometry, so a subclass calls Place before it fills the box.
 */
#include "widgets/authorize_panel.h"

#include <QVBoxLayout>
#include <algorithm>

namespace com::quandrel::veltor::widgets::modal {

AuthorizePanel::AuthorizePanel(QWidget* parent, const QString& object_name)
    : QPushButton(parent), box_(new QVBoxLayout(this)) {
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(0, 0, parent != nullptr ? parent->width() : 0, 100);
  setMaximumWidth(kMaxWidth);
  setObjectName(object_name);
  // The rule names the object, so the frame's look does not spread to buttons inside the panel.
  setStyleSheet(QStringLiteral("QPushButton#%1{background-color: #F5F6F6;border: none;border-top-left-radius: 12px;"
                               "border-top-right-radius: 12px;}")
                    .arg(object_name));
  box_->setSpacing(1);
  box_->setContentsMargins(0, 0, 0, 0);
  box_->setAlignment(Qt::AlignTop);
}

int AuthorizePanel::PanelWidth() const {
  return std::min(parentWidget() != nullptr ? parentWidget()->width() : kMaxWidth, kMaxWidth);
}

// In a 1000 x 800 layer the panel is 700 wide at x = 150, y = 555; in a 375 px wide layer it fills
// the width at x = 0. Without a parent the layer counts as 700 x 245. It does not follow later
// resizes unless called again.
void AuthorizePanel::Place() {
  const int layer_width = parentWidget() != nullptr ? parentWidget()->width() : kMaxWidth;
  const int layer_height = parentWidget() != nullptr ? parentWidget()->height() : kHeight;
  const int w = PanelWidth();
  setGeometry((layer_width - w) / 2, layer_height - kHeight, w, kHeight);
}

QString AuthorizePanel::TextStyle(const QString& colour_hex, int size) {
  return QStringLiteral("color: #%1;font-size: %2px;").arg(colour_hex, QString::number(size));
}

}  // namespace com::quandrel::veltor::widgets::modal
