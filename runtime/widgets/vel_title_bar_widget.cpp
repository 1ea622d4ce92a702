/*
 * Lays out the buttons, icon and spinner in a row, while the title label and the capsule float
 * above it and are placed by arithmetic. The title's width depends on the capsule's width, so a
 * change to the capsule's buttons ends in PlaceCapsule and then ShowTitle. title_text_ keeps the
 * full title and the label gets an elided copy. Settings come from the runtime context and
 * BarStyle, and user actions leave as SubWidgetNotify. The more-menu is held by a QPointer and may
 * be null, so its uses are guarded.
 */
#include "widgets/vel_title_bar_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QtDebug>
#include <algorithm>

#include "app/context_access.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "widgets/bar_style.h"
#include "widgets/chrome_meta_types.h"
#include "widgets/hand_cursor.h"
#include "widgets/q_progress_indicator.h"
#include "widgets/vel_capsule.h"
#include "widgets/vel_titlebar_btn.h"
#include "widgets/vel_tor_vc_menu.h"

namespace com::quandrel::veltor::widgets {

VelTitleBarWidget::VelTitleBarWidget(QWidget* parent)
    : QWidget(parent), icon_label_(new QLabel(this)), title_label_(new QLabel(this)), capsule_(nullptr),
      back_button_(new VelTitlebarBtn(this)), home_button_(new VelTitlebarBtn(this)),
      spinner_(new QProgressIndicator(this)) {
  RegisterChromeMetaTypes();
  setAutoFillBackground(true);
  BarStyle::SetColour(this, QPalette::Window, QStringLiteral("white"));
  setContentsMargins(0, 0, 0, 0);
  setFixedHeight(BarStyle::BarHeight());

  icon_label_->setFixedSize(20, 20);
  icon_label_->setScaledContents(true);
  title_label_->setObjectName(QStringLiteral("whiteLabel"));
  title_label_->setTextFormat(Qt::PlainText);
  title_label_->setMargin(0);
  back_button_->setObjectName(QStringLiteral("backButton"));
  home_button_->setObjectName(QStringLiteral("homeButton"));
  for (VelTitlebarBtn* button : {back_button_, home_button_}) {
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->installEventFilter(this);
    button->setFixedSize(32, 32);
    connect(button, &QPushButton::clicked, this, &VelTitleBarWidget::OnClicked);
    // Shown only when a page asks for it (SetPageStyle).
    button->hide();
  }
  SetTooltips();
  spinner_->setFixedSize(18, 18);

  auto* row = new QHBoxLayout(this);
  row->setSpacing(0);
  row->setContentsMargins(5, 0, 5, 0);
  row->addWidget(back_button_);
  row->addWidget(home_button_);
  row->addWidget(icon_label_);
  row->addWidget(spinner_, 10, Qt::AlignLeft);
  row->addStretch(1);

  // Created after the row's widgets and not added to the row, so it is stacked above them and
  // keeps the position PlaceCapsule gives it.
  capsule_ = new VelCapsule(this);
  PlaceCapsule();
  connect(capsule_, &VelCapsule::SubWidgetNotify, this, &VelTitleBarWidget::SubWidgetNotify);
}

void VelTitleBarWidget::SetTooltips() {
  back_button_->setToolTip(tr("back"));
  home_button_->setToolTip(tr("home"));
}

// Right-aligns the capsule and centres it vertically. With a 400 px bar, a 10 px margin and an 80
// px capsule, x is 310. It works from the capsule's current width, so it has to run again whenever
// that width changes.
void VelTitleBarWidget::PlaceCapsule() {
  capsule_->move(width() - BarStyle::CapsuleRightMargin() - capsule_->width(),
                 (BarStyle::BarHeight() - capsule_->height()) / 2);
  capsule_->update();
}

QPoint VelTitleBarWidget::MenuAnchor() const {
  // The bar's top-left corner in the coordinates of the window the menu lives in.
  return mapTo(window(), QPoint(0, 0));
}

// Closes an open menu and shows the capsule whatever its visibility was before, so a caller that
// wants the capsule hidden has to hide it afterwards.
void VelTitleBarWidget::UpdateCapsulePosition() {
  if (more_menu_ != nullptr) more_menu_->hide();
  PlaceCapsule();
  capsule_->show();
  if (more_menu_ != nullptr) {
    const QPoint at = MenuAnchor();
    more_menu_->MoveIfVisible(at.x() + width() - more_menu_->width(), at.y() + height());
  }
}

// Reserves the capsule's space on both sides, which keeps the title centred on the bar and not on
// the free space. With a span of 800, a margin of 10 and a 90 px capsule, the label is 2 * (400 -
// 100) = 600 px wide and runs from 100 to 700, where the capsule begins. An empty hwnd_ adds 2 px
// to the span.
void VelTitleBarWidget::PlaceTitle() {
  const int span = width() + (util::RuntimeContext().GetConfig().hwnd_.isEmpty() ? 2 : 0);
  // A bar narrower than twice the capsule leaves no room for a title at all.
  const int label_width = std::max(0, 2 * (span / 2 - BarStyle::CapsuleRightMargin() - capsule_->width()));
  title_label_->setFixedWidth(label_width);
  title_label_->move((width() - label_width) / 2, (height() - title_label_->height()) / 2);
}

void VelTitleBarWidget::ShowTitle() {
  // The label takes the bar's width first: a title elided before would fit the width the
  // bar had one resize step earlier.
  PlaceTitle();
  // Elides from title_text_ and not from the label's text, so a wider bar brings back words that
  // were cut before.
  const QFontMetrics metrics = title_label_->fontMetrics();
  title_label_->setText(metrics.elidedText(title_text_, Qt::ElideRight,
                                           std::max(0, title_label_->width() - 2 * title_label_->margin())));
}

void VelTitleBarWidget::SetTitle(const QString& title) {
  title_text_ = title;
  ShowTitle();
}

void VelTitleBarWidget::resizeEvent(QResizeEvent* event) {
  ShowTitle();
  // The capsule keeps to the bar's right end whatever resized the bar.
  PlaceCapsule();
  QWidget::resizeEvent(event);
}

// The visibility of the bar follows the app-wide style, since ForPage gets an empty path; the view
// only matters for "custom", which shows the bar when the view has an h5_webview_. A null view
// leaves the bar's visibility alone and still updates buttons, images, font and title.
void VelTitleBarWidget::SetPageStyle(webview::VelTorWebView* view, NaviType navi_type) {
  if (view != nullptr) {
    const QString style = BarStyle::ForPage(QString())->navigationStyle;
    const bool shown = style == QLatin1String("customV2") || style == QLatin1String("default") ||
                       (style == QLatin1String("custom") && view->h5_webview_ != nullptr);
    setVisible(shown);
    capsule_->setVisible(style != QLatin1String("hide"));
  }
  back_button_->setVisible(navi_type == webview::VelTorWebView::kNaviBack);
  // home_hidden_ outranks the page's wish: after HideHomeButton, a page with kNaviHome does not
  // bring the button back.
  home_button_->setVisible(navi_type == webview::VelTorWebView::kNaviHome && !home_hidden_);
  const auto& settings = util::RuntimeContext().GetConfig().title_bar_;
  back_button_->SetImage(BarStyle::OrDefault(settings.GetTitleBarBackUrl(), ":/images/res/miniapps_back_default_light.png"));
  home_button_->SetImage(BarStyle::OrDefault(settings.GetTitleBarHomeUrl(), ":/images/res/miniapps_home_default_light.png"));
  BarStyle::ApplyButtonLook(back_button_, home_button_);
  BarStyle::ApplyTitleFont(title_label_);
  title_label_->setFixedHeight(BarStyle::BarHeight());
  // The title elided again in the font it now has.
  ShowTitle();
  update();
  PlaceCapsule();
  capsule_->show();
  capsule_->update();
}

// With no view to ask for an h5_webview_, "custom" hides the bar here, although SetPageStyle can
// show it for the same style.
void VelTitleBarWidget::ApplyNavigationStyle() {
  const QString style = BarStyle::ForPage(QString())->navigationStyle;
  setVisible(style == QLatin1String("customV2") || style == QLatin1String("default"));
  capsule_->setVisible(style != QLatin1String("hide"));
}

void VelTitleBarWidget::UpdateCapsuleButtons() { ApplyCapsuleButtons(false); }

void VelTitleBarWidget::ShowWindowButtons() {
  ApplyCapsuleButtons(true);
  capsule_->show();
}

// Decides each button in layers, later ones winning: shown by default, then the applet
// configuration once it is parsed, then the start settings given as text, then window_only, and
// last whether hwnd_ is empty.
void VelTitleBarWidget::ApplyCapsuleButtons(bool window_only) {
  const service::VelTorBootConfig& config = util::RuntimeContext().GetConfig();
  bool close = true;
  bool more = true;
  bool minimize = true;
  bool maximize = true;
  if (util::RuntimeContext().app_config_.parsed) {
    const auto app_wide = BarStyle::ForPage(QString());
    close = !app_wide->navigationBarHideCloseButton;
    more = !app_wide->navigationBarHideMoreButton;
    maximize = util::RuntimeContext().app_config_.resizable;
  }
  if (config.IsSettingGivenAsText("title_bar_close_button")) close = config.GetTitleBarCloseButton();
  if (config.IsSettingGivenAsText("title_bar_more_button")) more = config.GetTitleBarMoreButton();
  if (config.IsSettingGivenAsText("title_bar_minimize_button")) minimize = config.GetTitleBarMinimizeButton();
  // This setting can only take the maximise button away. With resizable false and the setting
  // true, maximize stays false, so a fixed-size applet does not get the button.
  if (config.IsSettingGivenAsText("title_bar_maximize_button") && !config.GetTitleBarMaximizeButton()) {
    maximize = false;
  }
  if (window_only) {
    // The menu and the resizable size belong to a running applet.
    more = false;
    maximize = false;
  }
  // With an empty hwnd_ the close button is shown whatever the settings say. With hwnd_ set, close
  // follows the settings, while minimise and maximise are off.
  const bool own_window = config.hwnd_.isEmpty();
  const std::pair<const char*, bool> buttons[] = {{"close", own_window || close},
                                                  {"more", more},
                                                  {"minimize", own_window && minimize},
                                                  {"maximize", own_window && maximize}};
  for (const auto& [name, visible] : buttons) {
    capsule_->SetButtonVisible(QString::fromLatin1(name), visible);
    // The capsule's x is computed from its width, which a change of buttons may alter, so the
    // position is computed again after each one.
    PlaceCapsule();
  }
  // The title stops where the capsule now begins.
  ShowTitle();
}

void VelTitleBarWidget::HideCapsuleButtons() {
  for (const char* name : {"close", "more", "minimize", "maximize"}) {
    capsule_->SetButtonVisible(QString::fromLatin1(name), false);
    PlaceCapsule();
  }
  UpdateCapsulePosition();
}

// Colours the capsule along with the bar, so that the two do not drift apart.
void VelTitleBarWidget::SetBackgroundColor(const QString& colour) {
  BarStyle::SetColour(this, QPalette::Window, colour);
  capsule_->SetBackgroundColor(colour);
}

void VelTitleBarWidget::SetFrontColor(const QString& colour) {
  BarStyle::SetColour(title_label_, QPalette::WindowText, colour);
}

// Index 0 is the front colour and index 1 the background. Empty or absent entries keep the present
// colour, which is how the two functions below say "no change".
void VelTitleBarWidget::SetNavigationBarColor(const QStringList& colours) {
  if (colours.size() > 0 && !colours.at(0).isEmpty()) SetFrontColor(colours.at(0));
  if (colours.size() > 1 && !colours.at(1).isEmpty()) SetBackgroundColor(colours.at(1));
}

// Lower-cases the front colour before comparing, so "#FFFFFF" is accepted, while "#333333" or the
// short form "#fff" becomes an empty string. The background is handed on unchecked.
QStringList VelTitleBarWidget::ParseNavigationBarColor(const nlohmann::json& params) {
  QString front = util::JsonUtil::GetQString(params, "frontColor").toLower();
  if (front != QLatin1String("#ffffff") && front != QLatin1String("#000000")) front.clear();
  return {front, util::JsonUtil::GetQString(params, "backgroundColor")};
}

// A background remembered on the view wins over the one in the page's style. A front value other
// than "black" or "white" becomes empty, and a null view reads the app-wide style.
QStringList VelTitleBarWidget::GetPageNavigationBarColor(webview::VelTorWebView* view) {
  const QString path = view != nullptr ? view->page_model_->path : QString();
  const auto style = BarStyle::ForPage(path);
  QString front = style->navigationBarTextStyle;
  if (front != QLatin1String("black") && front != QLatin1String("white")) front.clear();
  const QString remembered = view != nullptr ? view->navi_bg_color_ : QString();
  return {front, remembered.isEmpty() ? style->navigationBarBackgroundColor : remembered};
}

// Picks the first title that is not empty: the argument, the one remembered on the view, the
// style's title text, then the applet's name. For example, an empty argument with style text
// "Shop" returns "Shop" and stores it, so the next empty call finds it on the view. Before the
// configuration is parsed, the argument is returned as it is and nothing is stored.
QString VelTitleBarWidget::GetPageTitle(const QString& title, webview::VelTorWebView* view) {
  if (!util::RuntimeContext().app_config_.parsed) return title;
  const auto style = BarStyle::ForPage(view != nullptr ? view->page_model_->path : QString());
  // The prefix test covers "customV2" as well as "custom". The remembered title is cleared so that
  // it cannot come back later under another style.
  if (style->navigationStyle.startsWith(QLatin1String("custom"))) {
    if (view != nullptr) view->title_.clear();
    return QString();
  }
  QString result = title;
  if (result.isEmpty() && view != nullptr && !view->title_.isEmpty()) return view->title_;
  if (result.isEmpty()) {
    result = style->navigationBarTitleText.isEmpty() ? util::RuntimeContext().applet_.name : style->navigationBarTitleText;
  }
  if (view != nullptr) view->title_ = result;
  return result;
}

void VelTitleBarWidget::OnClicked() {
  if (sender() == back_button_) {
    qInfo() << "[focus] back button clicked";
    emit SubWidgetNotify(domain::kBack, QVariant());
  } else if (sender() == home_button_) {
    emit SubWidgetNotify(domain::kHome, QVariant());
  }
  // A click on back or home also closes an open menu, because UpdateCapsulePosition hides it.
  if (more_menu_ != nullptr) UpdateCapsulePosition();
}

bool VelTitleBarWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == back_button_ || watched == home_button_) HandCursor::Follow(event, this);
  return QWidget::eventFilter(watched, event);
}

// Tooltips are stored as finished strings, so they have to be translated again when the language
// changes.
void VelTitleBarWidget::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) SetTooltips();
  QWidget::changeEvent(event);
}

void VelTitleBarWidget::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (more_menu_ == nullptr) return;
  const QPoint at = MenuAnchor();
  more_menu_->MoveIfVisible(at.x() + width() - more_menu_->width(), at.y() + height());
}

// Creates and connects the menu only when none exists. If the menu was deleted in the meantime,
// the QPointer is null and a new one is made here.
void VelTitleBarWidget::ShowMoreMenu(bool refresh) {
  if (more_menu_ == nullptr) {
    more_menu_ = new VelTorVcMenu(this);
    connect(more_menu_, &VelTorVcMenu::SubWidgetNotify, this, &VelTitleBarWidget::SubWidgetNotify);
  }
  const QPoint at = MenuAnchor();
  if (refresh) more_menu_->RefreshRegisterMenu();
  // A child of the applet window here (not a window of its own), so nothing sizes it to
  // its contents when it shows.
  more_menu_->adjustSize();
  more_menu_->show();
  more_menu_->raise();
  more_menu_->setFocus();
  // Moved after adjustSize, because x depends on the menu's final width. An anchor at 0, a 400 px
  // bar and a 200 px menu give x = 204, so the menu reaches 4 px past the bar's right end.
  more_menu_->move(at.x() + width() - more_menu_->width() + 4, at.y() + height());
}

VelTorVcMenu* VelTitleBarWidget::MoreMenu() const { return more_menu_.data(); }

void VelTitleBarWidget::HideMoreMenu() {
  if (more_menu_ != nullptr) more_menu_->hide();
}

// Lasts for the life of the bar: the flag is not reset anywhere in the class.
void VelTitleBarWidget::HideHomeButton() {
  home_hidden_ = true;
  home_button_->hide();
}

void VelTitleBarWidget::SetLoading(bool on) {
  spinner_->setVisible(on);
  if (on) {
    spinner_->startAnimation();
  } else {
    spinner_->stopAnimation();
  }
}

void VelTitleBarWidget::DisableMoreButton(bool disabled) { capsule_->DisableMoreButton(disabled); }

}  // namespace com::quandrel::veltor::widgets
