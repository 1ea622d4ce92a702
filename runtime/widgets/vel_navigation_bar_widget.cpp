/*
 * Keeps its two buttons in a layout but places the title label by hand, so a new size or text has
 * to pass through ShowTitle and CentreTitle. title_text_ holds the full title, while the label
 * holds only the elided copy made from it. Button clicks arrive in OnClicked and leave as
 * SubWidgetNotify signals; the bar does no navigation itself.
 */
#include "widgets/vel_navigation_bar_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QtDebug>

#include "app/veltor_service.h"
#include "widgets/bar_style.h"
#include "widgets/chrome_meta_types.h"
#include "widgets/hand_cursor.h"
#include "widgets/vel_titlebar_btn.h"

namespace com::quandrel::veltor::widgets {
namespace {

constexpr int kHeight = 44;

}  // namespace

VelNavigationBarWidget::VelNavigationBarWidget(QWidget*)
    : QWidget(nullptr), title_label_(new QLabel(this)), back_button_(new VelTitlebarBtn(this)),
      home_button_(new VelTitlebarBtn(this)) {
  RegisterChromeMetaTypes();
  setObjectName(QStringLiteral("navigationBar"));
  setFixedHeight(kHeight);
  setAutoFillBackground(true);
  BarStyle::SetColour(this, QPalette::Window, QStringLiteral("white"));
  setContentsMargins(0, 0, 0, 0);
  // Plain text makes a title such as "<b>Shop</b>" appear literally instead of being read as
  // markup.
  title_label_->setTextFormat(Qt::PlainText);
  back_button_->setObjectName(QStringLiteral("navigationBackButton"));
  home_button_->setObjectName(QStringLiteral("navigationHomeButton"));
  back_button_->setToolTip(QStringLiteral("Back"));
  home_button_->setToolTip(QStringLiteral("Home"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(5, 0, 5, 0);
  row->setSpacing(0);
  // The title label is not added to this row; the layout would otherwise override the position
  // CentreTitle gives it.
  for (VelTitlebarBtn* button : {back_button_, home_button_}) {
    button->installEventFilter(this);
    button->setFlat(true);
    row->addWidget(button, 1, Qt::AlignLeft);
    connect(button, &QPushButton::clicked, this, &VelNavigationBarWidget::OnClicked);
  }
}

void VelNavigationBarWidget::Init() {
  back_button_->hide();
  home_button_->hide();
}

// Tells the buttons apart by sender(), so it has to be run by their clicked signal. Called
// directly outside a slot, sender() is null and nothing is emitted.
void VelNavigationBarWidget::OnClicked() {
  if (sender() == back_button_) {
    qInfo() << "[focus] VelNavigationBarWidget back button clicked";
    emit SubWidgetNotify(domain::kBack, QVariant());
  } else if (sender() == home_button_) {
    emit SubWidgetNotify(domain::kHome, QVariant());
  }
}

void VelNavigationBarWidget::CentreTitle() {
  title_label_->move((width() - title_label_->width()) / 2, (height() - title_label_->height()) / 2);
}

// Shows at most one button, because navi_type is compared with a different value for each; another
// value hides both.
void VelNavigationBarWidget::SetPageStyle(webview::VelTorWebView::NaviType navi_type) {
  back_button_->setVisible(navi_type == webview::VelTorWebView::kNaviBack);
  home_button_->setVisible(navi_type == webview::VelTorWebView::kNaviHome);
  const auto& settings = service::VelTorService::GetInstance().GetConfig().title_bar_;
  back_button_->SetImage(BarStyle::OrDefault(settings.GetTitleBarBackUrl(), ":/images/res/miniapps_back_default.svg"));
  home_button_->SetImage(BarStyle::OrDefault(settings.GetTitleBarHomeUrl(), ":/images/res/miniapps_home_default.svg"));
  BarStyle::ApplyButtonLook(back_button_, home_button_);
  BarStyle::ApplyTitleFont(title_label_);
  title_label_->setFixedSize(width() / 2, kHeight);
  CentreTitle();
  update();
}

void VelNavigationBarWidget::ShowTitle() {
  const QFontMetrics metrics = title_label_->fontMetrics();
  title_label_->setText(
      metrics.elidedText(title_text_, Qt::ElideRight, title_label_->width() - 2 * title_label_->margin()));
  const bool own_window = service::VelTorService::GetInstance().GetConfig().hwnd_.isEmpty();
  // A 400 px bar gives a 360 px label, or 362 px when hwnd_ is empty.
  title_label_->setFixedWidth(width() - 40 + (own_window ? 2 : 0));
  CentreTitle();
}

void VelNavigationBarWidget::SetTitle(const QString& title) {
  title_text_ = title;
  ShowTitle();
}

void VelNavigationBarWidget::resizeEvent(QResizeEvent* event) {
  ShowTitle();
  QWidget::resizeEvent(event);
}

void VelNavigationBarWidget::SetBackgroundColor(const QString& colour) { BarStyle::SetColour(this, QPalette::Window, colour); }

void VelNavigationBarWidget::SetFrontColor(const QString& colour) {
  BarStyle::SetColour(title_label_, QPalette::WindowText, colour);
}

// Takes the front colour at index 0 and the background at index 1. A short list or an empty entry
// leaves that colour as it is: {"", "#112233"} changes the background alone.
void VelNavigationBarWidget::SetNavigationBarColor(const QStringList& colours) {
  if (colours.size() > 0 && !colours.at(0).isEmpty()) SetFrontColor(colours.at(0));
  if (colours.size() > 1 && !colours.at(1).isEmpty()) SetBackgroundColor(colours.at(1));
}

// The base filter returns false, so the event still reaches the button after the cursor handling.
bool VelNavigationBarWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == back_button_ || watched == home_button_) HandCursor::Follow(event, this);
  return QWidget::eventFilter(watched, event);
}

}  // namespace com::quandrel::veltor::widgets
