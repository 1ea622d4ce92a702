#pragma once

#include <QPixmap>
#include <QPushButton>
#include <QString>

class QHBoxLayout;
class QSvgWidget;

namespace com::quandrel::veltor::widgets {

// A push button that shows one image over its style-sheet background: an svg file in a
// centred svg view of a fixed side, any other file as a pixmap scaled to fit a square and
// painted centred (clipped to the button when larger). The path is also published as the
// dynamic property "imagePath". The button shows the pointing hand while hovered, and its
// image faded while it is disabled.
class ImageButton : public QPushButton {
  Q_OBJECT

 public:
  ImageButton(QWidget* parent, int svg_side, int pixmap_side);

  void SetImage(const QString& path);
  const QString& ImagePath() const { return image_path_; }
  const QPixmap& Pixmap() const { return pixmap_; }
  QSvgWidget* SvgView() const { return svg_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  static bool IsSvg(const QString& path) { return path.endsWith(QStringLiteral(".svg")); }
  void ShowEnabledLook();

  static constexpr qreal kDisabledOpacity = 0.3;

  QString image_path_;
  QSvgWidget* svg_ = nullptr;
  QPixmap pixmap_;
  QHBoxLayout* layout_ = nullptr;
  int svg_side_;
  int pixmap_side_;
};

}  // namespace com::quandrel::veltor::widgets
