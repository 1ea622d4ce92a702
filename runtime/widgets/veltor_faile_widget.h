#pragma once

#include <QWidget>

#include "app/error_code.h"

class QLabel;
class QPushButton;

namespace com::quandrel::veltor::widgets {

// The page that covers the applet window when the applet cannot start: a title, the
// explanation with the error code, and a close button (absent when the window is embedded
// in a host window). Texts come from the translation table, else from the error record.
class VeltorFaileWidget : public QWidget {
  Q_OBJECT

 public:
  VeltorFaileWidget(QWidget* parent, const util::ErrorCode& error);
  ~VeltorFaileWidget() override;

  // The translated title of the error name, else the record's title.
  QString BuildTitle() const;
  // The translated content of the error name, else the record's message; then "(code)".
  QString BuildContent() const;
  // The text with a zero-width space between every two characters (whole code points, so a
  // character outside the basic plane stays one character), so that it wraps anywhere.
  static QString BreakAnywhere(const QString& text);

 signals:
  void CloseButtonClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString Translated(const QString& key) const;

  QPushButton* close_button_;
  QLabel* title_label_;
  QLabel* content_label_;
  util::ErrorCode error_;
};

}  // namespace com::quandrel::veltor::widgets
