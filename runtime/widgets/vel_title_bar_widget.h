#pragma once

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "domain/sub_widget_notify_type.h"
#include "webview/veltor_web_view.h"

class QLabel;
class QProgressIndicator;

namespace com::quandrel::veltor::widgets {

class VelCapsule;
class VelTitlebarBtn;
class VelTorVcMenu;

// The strip across the top of the applet window: back and home buttons, the spinner, the
// page title centred over the bar and the capsule at its right end. It owns the more-menu
// (created on first use) and re-emits every notification of the capsule and the menu.
class VelTitleBarWidget : public QWidget {
  Q_OBJECT

 public:
  using NaviType = webview::VelTorWebView::NaviType;

  explicit VelTitleBarWidget(QWidget* parent);

  // Bar and capsule for the navigation style (only with a view), the left button, images,
  // colours, title font and placement.
  void SetPageStyle(webview::VelTorWebView* view, NaviType navi_type);
  // Bar and capsule visibility for the app-wide navigation style alone.
  void ApplyNavigationStyle();
  void SetTitle(const QString& title);
  void HideHomeButton();
  void SetLoading(bool on);
  void SetBackgroundColor(const QString& colour);
  void SetFrontColor(const QString& colour);
  void SetNavigationBarColor(const QStringList& colours);
  // [front, background] of a "setNavigationBarColor" call: front only "#ffffff" or "#000000".
  static QStringList ParseNavigationBarColor(const nlohmann::json& params);
  // [front, background] that a page asks for.
  static QStringList GetPageNavigationBarColor(webview::VelTorWebView* view);
  // The title to show for a page; remembers it on the view.
  static QString GetPageTitle(const QString& title, webview::VelTorWebView* view);
  void UpdateCapsulePosition();
  void PlaceCapsule();
  void UpdateCapsuleButtons();
  // Close and minimise only (as the start settings allow), shown at once: the window can be
  // closed from its first paint, before the applet (its menu, its size) is known and also
  // when it never comes.
  void ShowWindowButtons();
  void HideCapsuleButtons();
  void DisableMoreButton(bool disabled);
  void ShowMoreMenu(bool refresh);
  void HideMoreMenu();

  VelCapsule* Capsule() const { return capsule_; }
  VelTorVcMenu* MoreMenu() const;
  QLabel* TitleLabel() const { return title_label_; }
  const QString& TitleText() const { return title_text_; }
  VelTitlebarBtn* BackButton() const { return back_button_; }
  VelTitlebarBtn* HomeButton() const { return home_button_; }
  QProgressIndicator* Spinner() const { return spinner_; }

 signals:
  void SubWidgetNotify(domain::SubWidgetNotifyType type, const QVariant& data);
  // Declared for the window, which connects them; nothing here emits them.
  void ShowAboutPage();
  void ShowSettingPage();
  void HideAboutPage();
  void HideSettingPage();

 public slots:
  void OnClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The title label's width and position: centred, stopping where the capsule begins.
  void PlaceTitle();
  // Capsule buttons from the applet configuration and the start settings; `window_only`
  // leaves out the more and maximise buttons.
  void ApplyCapsuleButtons(bool window_only);
  void ShowTitle();
  QPoint MenuAnchor() const;
  void SetTooltips();

  QLabel* icon_label_;
  QLabel* title_label_;
  QString title_text_;
  VelCapsule* capsule_;
  VelTitlebarBtn* back_button_;
  VelTitlebarBtn* home_button_;
  bool home_hidden_ = false;
  QProgressIndicator* spinner_;
  QPointer<VelTorVcMenu> more_menu_;
};

}  // namespace com::quandrel::veltor::widgets
