#pragma once

#include <QPixmap>
#include <QPushButton>

namespace com::quandrel::veltor::widgets {

// The small info button on the authorisation sheet: a flat button that paints its icon
// scaled into 18 x 18, centred in its 36 x 36 area.
class AgreementIcon : public QPushButton {
  Q_OBJECT

 public:
  explicit AgreementIcon(QWidget* parent);

  // The image at the path, scaled to fit 18 x 18.
  void SetIconPath(const QString& path);
  const QString& IconPath() const { return icon_path_; }
  const QPixmap& IconPixmap() const { return icon_pixmap_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_path_;
  QPixmap icon_pixmap_;
};

}  // namespace com::quandrel::veltor::widgets
