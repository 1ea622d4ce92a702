#pragma once

#include <QLabel>

namespace com::quandrel::veltor::widgets {

// A one-line label for a text that comes from elsewhere (a web page's title): it shows as
// much of the text as its width allows and ends it in an ellipsis, and it never asks its
// layout for the whole text's width, so that a long title cannot widen the window.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent);

  // The whole text; the label shows it elided to its width.
  void SetFullText(const QString& text);
  const QString& FullText() const { return full_text_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowElided();

  QString full_text_;
};

}  // namespace com::quandrel::veltor::widgets
