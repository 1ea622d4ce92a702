#pragma once

#include <QFontMetrics>
#include <QString>

class QLabel;

namespace com::quandrel::veltor::widgets {

// Line breaking of the short texts in the loading box and the toast, measured with the
// label's font. Characters are whole code points, never half of a surrogate pair.
class TextFit {
 public:
  static constexpr int kTitleHeight = 36;

  // The text unchanged when it fits the width on one line; else with one line break before
  // the first character at which the line stops fitting.
  static QString BreakOnce(const QString& text, const QFontMetrics& metrics, int width);
  // At most two lines of the width: the first character that does not fit starts the
  // second line; where the second line is full the text is cut and ends in "..." (the last
  // two characters kept make room when they are wider than "...", else the last three).
  // *lines receives 1 or 2.
  static QString TwoLines(const QString& text, const QFontMetrics& metrics, int width, int* lines);
  // The title label of the loading box and the toast: plain white text of 14 px, centred at
  // the top of a box of the width and two lines' height, antialiased.
  static void SetUpTitleLabel(QLabel* label, int width);
  // After a new text: the title label keeps the 36 px of its box unless its lines need
  // more (a font with taller lines, such as the fallback for Chinese text, would lose the
  // lower part of a second line); the box has room for that below the label.
  static void HoldLines(QLabel* label);

 private:
  // Index just past the code point that starts at i.
  static int NextBoundary(const QString& text, int i);
};

}  // namespace com::quandrel::veltor::widgets
