#include "widgets/elided_label.h"

#include <algorithm>

namespace com::quandrel::veltor::widgets {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

void ElidedLabel::SetFullText(const QString& text) {
  full_text_ = text;
  ShowElided();
  updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
  ensurePolished();
  const QMargins margins = contentsMargins();
  const int width = fontMetrics().horizontalAdvance(full_text_) + 2 * margin() + margins.left() + margins.right();
  return QSize(width, QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  ShowElided();
}

void ElidedLabel::ShowElided() {
  const int room = contentsRect().width() - 2 * margin();
  setText(fontMetrics().elidedText(full_text_, Qt::ElideRight, std::max(0, room)));
}

}  // namespace com::quandrel::veltor::widgets
