#pragma once

#include <QWidget>
#include <functional>

class QPushButton;

namespace com::quandrel::veltor::widgets {

// The layer under the applet's dialogs: a child widget raised over the applet window (its
// parent), placed over an anchor (the page area) and filled by one grey "background"
// button whose opacity is the dimming level. The button swallows clicks on the dimmed
// area. Below a level of 0.01 the button is hidden and the layer lets every click through
// to the page except where one of its frames shows.
//
// The level is the alpha of the button's own colour, not an opacity effect: the backing
// store paints a widget with an effect again over the siblings that lie above it wherever
// they repaint on their own (the scroll areas of a dialog), which dimmed parts of the
// dialog itself.
class ModalMaskWidget : public QWidget {
 public:
  explicit ModalMaskWidget(QWidget* parent);
  ~ModalMaskWidget() override;

  // Creates the background button at the level and connects its clicks to the callback.
  void SetClickCallback(std::function<void()> callback, double level);
  // A new background button (replacing the pointer) in the mask's grey at the level.
  void CreateBackgroundButton(double level);
  // Below 0.01 hides the button; otherwise shows it at that opacity. No button: nothing.
  // The grey is rgb(86,86,86); the level becomes its alpha.
  void SetMaskOpacity(double level);
  // Takes the anchor's whole rectangle (in the parent's coordinates); the button takes the
  // anchor's size.
  void FollowAnchor(QWidget* anchor);
  // The rectangle (x, y, w, h) inside the anchor; the button takes w x h. Null anchor: nothing.
  void SetGeometryInAnchor(QWidget* anchor, int x, int y, int w, int h);

  QPushButton* BackgroundButton() const { return background_; }
  double MaskLevel() const { return level_; }

 protected:
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPoint AnchorOrigin(QWidget* anchor) const;
  // Where the layer takes clicks while the button is hidden: the frames that show.
  void UpdateInputRegion();
  void PaintLevel(double level);

  QPushButton* background_ = nullptr;
  std::function<void()> click_callback_;
  double level_ = 0.0;
};

}  // namespace com::quandrel::veltor::widgets
