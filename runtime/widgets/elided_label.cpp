#include "widgets/elided_label.h"

#include <QFontMetricsF>
#include <QtMath>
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
  // The whole text's exact width rounded up: rounded to the nearest pixel it may fall short
  // of what eliding measures, and a text given exactly its hint would end in an ellipsis.
  const int text_width = qCeil(QFontMetricsF(font()).horizontalAdvance(full_text_));
  const int width = text_width + 2 * margin() + margins.left() + margins.right();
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
