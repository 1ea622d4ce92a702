/*
 * Fits short strings into one or two lines by measuring growing prefixes with the caller's
 * QFontMetrics and inserting a single line feed. Both breaking functions step with NextBoundary,
 * so a break falls between code points.
 */
#include "widgets/text_fit.h"

#include <QLabel>
#include <algorithm>

namespace com::quandrel::veltor::widgets {

int TextFit::NextBoundary(const QString& text, int i) {
  if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) return i + 2;
  return i + 1;
}

QString TextFit::BreakOnce(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  for (int i = 0; i < text.size(); i = NextBoundary(text, i)) {
    // With 10 px characters and a width of 96, twelve characters measure 120, the tenth reaches
    // 100, and the break goes in after nine. The second line is not measured. A first character
    // that is already too wide has nothing before it to break off.
    if (metrics.horizontalAdvance(text.left(NextBoundary(text, i))) > width) {
      if (i == 0) return text;
      return text.left(i) + QLatin1Char('\n') + text.mid(i);
    }
  }
  return text;
}

QString TextFit::TwoLines(const QString& text, const QFontMetrics& metrics, int width, int* lines) {
  *lines = 1;
  QString first;
  QString second;
  for (int i = 0; i < text.size();) {
    const int next = NextBoundary(text, i);
    const QString piece = text.mid(i, next - i);
    if (*lines == 1) {
      // An empty line takes its first character even when that is too wide, so the loop moves on.
      if (metrics.horizontalAdvance(first + piece) <= width || first.isEmpty()) {
        first += piece;
        i = next;
        continue;
      }
      *lines = 2;
    }
    // The character that overflowed the first line arrives here in the same pass, since i has not
    // moved.
    if (metrics.horizontalAdvance(second + piece) > width && !second.isEmpty()) {
      const int last_two = second.size() >= 2 ? 2 : second.size();
      const bool wide = metrics.horizontalAdvance(second.right(last_two)) > metrics.horizontalAdvance(QStringLiteral("..."));
      int drop = wide ? 2 : 3;
      // Never cut a surrogate pair in half.
      drop = std::min(drop, static_cast<int>(second.size()));
      if (drop < second.size() && second.at(second.size() - drop).isLowSurrogate()) ++drop;
      second.chop(drop);
      return first + QLatin1Char('\n') + second + QStringLiteral("...");
    }
    second += piece;
    i = next;
  }
  return *lines == 1 ? first : first + QLatin1Char('\n') + second;
}

void TextFit::SetUpTitleLabel(QLabel* label, int width) {
  label->setFixedSize(width, kTitleHeight);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,230);font-size: 14px;"));
  QFont font = label->font();
  font.setStyleStrategy(QFont::PreferAntialias);
  label->setFont(font);
}

void TextFit::HoldLines(QLabel* label) {
  // The style sheet's font counts in sizeHint only once the label is polished.
  label->ensurePolished();
  label->setFixedHeight(std::max(kTitleHeight, label->sizeHint().height()));
}

}  // namespace com::quandrel::veltor::widgets
