#pragma once

#include <QVariant>
#include <QWidget>

#include "domain/sub_widget_notify_type.h"

namespace com::quandrel::veltor::widgets {

class VelCapsuleBtn;
class VelCapsuleSpacer;

// The rounded group of window buttons at the right end of the title bar: more, minimize,
// maximize/restore and close, drawn as one pill around whichever of them are visible. A
// click only reports SubWidgetNotify; the title bar and the window act on it. Its look comes
// from the "capsule." start settings.
class VelCapsule : public QWidget {
  Q_OBJECT

 public:
  explicit VelCapsule(QWidget* parent);

  // Sets the flag of the button named exactly "more", "minimize", "maximize" or "close";
  // any other name changes no flag. Always restyles.
  void SetButtonVisible(const QString& name, bool visible);
  // Separators, visibility, sizes, style sheets and images from the flags and settings.
  void ApplyStyle();
  // Tooltip and image of the maximize button by the top-level window's state.
  void UpdateMaximizeIcon();
  // The Window colour of the close and more buttons.
  void SetBackgroundColor(const QString& colour);
  void DisableMoreButton(bool disabled);

 signals:
  void SubWidgetNotify(domain::SubWidgetNotifyType type, const QVariant& data);

 public slots:
  void OnClicked();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  struct Metrics;
  Metrics ReadMetrics() const;
  void ApplySizes(const Metrics& m, int visible_count);
  void ApplyStyleSheets(const Metrics& m, int visible_count);
  void ApplyImages();
  void SetTooltips();

  VelCapsuleBtn* more_button_ = nullptr;
  VelCapsuleSpacer* first_separator_ = nullptr;
  VelCapsuleBtn* minimize_button_ = nullptr;
  VelCapsuleSpacer* second_separator_ = nullptr;
  VelCapsuleBtn* maximize_button_ = nullptr;
  VelCapsuleSpacer* third_separator_ = nullptr;
  VelCapsuleBtn* close_button_ = nullptr;
  bool more_visible_ = false;
  bool minimize_visible_ = false;
  bool maximize_visible_ = false;
  bool close_visible_ = false;
};

}  // namespace com::quandrel::veltor::widgets
