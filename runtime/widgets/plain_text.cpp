/*
 * Escapes text for widgets that would interpret it: "R&D" becomes "R&&D" on a button, which
 * displays "R&D".
 */
#include "widgets/plain_text.h"

namespace com::quandrel::veltor::widgets {

QString PlainText::ForButton(const QString& text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return escaped;
}

QString PlainText::ForRichText(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace com::quandrel::veltor::widgets
