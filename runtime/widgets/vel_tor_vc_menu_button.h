#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace com::quandrel::veltor::widgets {

// One item of the more-menu: a 48 x 48 icon button over a caption of at most four lines.
class VelTorVcMenuButton : public QWidget {
  Q_OBJECT

 public:
  explicit VelTorVcMenuButton(QWidget* parent);

  // Only an existing file: an image scaled to fit 32 x 32, or an svg view of that size.
  void SetIcon(const QString& path);
  // The caption, cut with "..." when it wraps beyond its height limit.
  void SetText(const QString& text);
  // The caption text for a width: unchanged when its wrapped height stays within the limit
  // (font height + 3 line spacings), else cut from the end until it fits with "...".
  static QString FitCaption(const QString& text, const QFontMetrics& metrics, int width);

  QPushButton* Button() const { return button_; }
  QLabel* Caption() const { return caption_; }

 signals:
  void clicked();

 private:
  void OnButtonClicked();

  QPushButton* button_;
  QLabel* caption_;
  QVBoxLayout* layout_;
};

}  // namespace com::quandrel::veltor::widgets
