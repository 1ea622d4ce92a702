#pragma once

#include <QString>

namespace com::quandrel::veltor::widgets {

// Outside text (from an applet, the server or the host) shown by the chrome must appear
// exactly as given. Labels take it with Qt::PlainText; these cover the other ways in.
class PlainText {
 public:
  // A push button reads "&" as a shortcut marker (and binds Alt+key to it); doubled, it
  // shows as itself.
  static QString ForButton(const QString& text);
  // For a value inserted into a rich-text template.
  static QString ForRichText(const QString& text);
};

}  // namespace com::quandrel::veltor::widgets
