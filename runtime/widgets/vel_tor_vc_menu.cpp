/*
 * Stacks three sections into one card and keeps the card, a dimming mask and the about pop-up as
 * separate children of the owner's window. The constructor builds everything once;
 * RefreshRegisterMenu later replaces just the middle grid, merging the applet's list with the
 * host's. Item clicks leave as SubWidgetNotify signals, while a release on the top section swaps
 * the menu for the about pop-up and its mask. Showing the menu starts an application-wide event
 * filter and the key hold, and hiding it ends both, so the closing paths here simply call hide().
 */
#include "widgets/vel_tor_vc_menu.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QtDebug>

#include "api/veltor_open_api.h"
#include "app/path_util.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "widgets/chrome_meta_types.h"
#include "widgets/custom_menu_source.h"
#include "widgets/key_hold.h"
#include "widgets/rounded_logo.h"
#include "widgets/vel_tor_vc_about.h"
#include "widgets/vel_tor_vc_menu_button.h"
#include "widgets/veltor_feedback_widget.h"

namespace com::quandrel::veltor::widgets {
namespace {

using util::JsonUtil::GetBool;
using util::JsonUtil::GetInt;
using util::JsonUtil::GetQString;

// The selectors name a single object, so the borders do not spread to the labels inside; the
// object names set in the build methods must match them. The corners are rounded only at the top
// here and only at the bottom in kBottomStyle, which makes the stacked sections read as one card.
constexpr char kTopStyle[] =
    "QWidget#topSection { background-color: #FFFFFF;border-top-left-radius: 12px;border-top-right-radius: 12px;"
    "border-bottom-left-radius: 0px;border-bottom-right-radius: 0px;border-top: 1px solid rgb(225, 225, 225);"
    "border-left: 1px solid rgb(225, 225, 225);border-right: 1px solid rgb(225, 225, 225);}";
constexpr char kMiddleStyle[] =
    "QWidget#middleSection { background-color: #F2F3F7; border-left: 1px solid rgb(225, 225, 225);"
    "border-right: 1px solid rgb(225, 225, 225); border-radius: 0px;}";
constexpr char kSeparatorStyle[] =
    "background-color: #F2F3F7;border-left: 1px solid rgb(225, 225, 225);border-right: 1px solid rgb(225, 225, 225);";
constexpr char kBottomStyle[] =
    "QWidget#bottomSection { background-color: #F2F3F7; border-top-left-radius: 0px;border-top-right-radius: 0px;"
    "border-bottom-left-radius: 12px;border-left: 1px solid rgb(225, 225, 225);border-right: 1px solid rgb(225, 225, "
    "225);border-bottom: 1px solid rgb(225, 225, 225);border-bottom-right-radius: 12px;}";

// Creating the grid with the section as parent installs it as the section's layout. A widget
// accepts just one layout, so an earlier one must be deleted before this is called again for the
// same section.
QGridLayout* SectionGrid(QWidget* section) {
  auto* grid = new QGridLayout(section);
  grid->setContentsMargins(16, 16, 16, 4);
  grid->setAlignment(Qt::AlignLeft);
  grid->setSpacing(0);
  return grid;
}

// Plain text format is set because names and descriptions come from the applet: markup in them is
// shown literally, not rendered.
QLabel* PlainLabel(QWidget* parent, const char* name, const QString& text, const char* style) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setStyleSheet(QString::fromLatin1(style));
  label->setContentsMargins(0, 0, 0, 0);
  return label;
}

// The entry of the host's list with the id, or null.
const nlohmann::json* HostEntry(const nlohmann::json& host_list, const QString& id) {
  if (!host_list.is_array()) return nullptr;
  for (const auto& entry : host_list) {
    if (GetQString(entry, "id") == id) return &entry;
  }
  return nullptr;
}

}  // namespace

// The parent is the owner's window, not the owner, so the menu can reach below the title bar. With
// a null owner it has no parent, and ShowAbout then does nothing.
VelTorVcMenu::VelTorVcMenu(QWidget* owner)
    : QWidget(owner != nullptr ? owner->window() : nullptr), owner_(owner),
      owner_window_(owner != nullptr ? owner->window() : nullptr), key_hold_(new KeyHold(this, false)) {
  RegisterChromeMetaTypes();
  // An explicitly hidden child stays hidden when its parent is shown; without this the menu would
  // appear together with the window.
  hide();
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedWidth(366);
  setFocusPolicy(Qt::StrongFocus);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(QColor(0, 0, 0, 50));
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 2);
  setGraphicsEffect(shadow);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  // The margins keep the sections away from the widget's edge and leave the shadow, with its blur
  // of 16, transparent room to fall in. Of the fixed width of 366, 334 remain for the sections.
  layout->setContentsMargins(16, 20, 16, 16);
  layout->addWidget(BuildTopSection());
  middle_section_ = new QWidget(this);
  middle_section_->setObjectName(QStringLiteral("middleSection"));
  middle_section_->setAttribute(Qt::WA_StyledBackground);
  // The sections refuse the focus so that a click on them does not take it from the menu, which
  // would hide it through focusOutEvent.
  middle_section_->setFocusPolicy(Qt::NoFocus);
  middle_section_->setStyleSheet(QString::fromLatin1(kMiddleStyle));
  middle_grid_ = SectionGrid(middle_section_);
  // This item lasts until the first RefreshRegisterMenu, which empties the grid and fills it from
  // the two lists alone.
  VelTorVcMenuButton* clear = AddMiddleItem(QStringLiteral(":/images/res/pc_list_clear.png"), QStringLiteral("清除缓存"));
  connect(clear, &VelTorVcMenuButton::clicked, this, [this] {
    emit SubWidgetNotify(domain::kClearCache, QVariant());
    hide();
  });
  layout->addWidget(middle_section_);
  auto* separator = new QFrame(this);
  separator->setContentsMargins(16, 0, 16, 0);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  separator->setLineWidth(1);
  separator->setStyleSheet(QString::fromLatin1(kSeparatorStyle));
  layout->addWidget(separator);
  layout->addWidget(BuildBottomSection());

  about_ = new VelTorVcAbout(owner_window_);
  about_->hide();
  BuildMask();
  // This connection needs mask_, so it must come after BuildMask.
  connect(about_, &VelTorVcAbout::closed, mask_, &QWidget::hide);
}

QWidget* VelTorVcMenu::BuildTopSection() {
  auto* top = new QWidget(this);
  // The name ties this widget to the selector in kTopStyle and to the release check in
  // eventFilter; the three must change together.
  top->setObjectName(QStringLiteral("topSection"));
  top->setAttribute(Qt::WA_StyledBackground);
  top->setStyleSheet(QString::fromLatin1(kTopStyle));
  top->setCursor(Qt::PointingHandCursor);
  // This gives the menu the releases on this section. The labels inside ignore mouse events, so a
  // release on the logo or the name travels up to the section and counts too.
  top->installEventFilter(this);
  top->setAttribute(Qt::WA_Hover);
  top->setMouseTracking(true);
  top->setContextMenuPolicy(Qt::CustomContextMenu);
  top->setFocusPolicy(Qt::NoFocus);
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(0);
  auto* logo = new QLabel(top);
  logo->setObjectName(QStringLiteral("menuLogo"));
  logo->setFixedSize(48, 48);
  logo->setScaledContents(true);
  logo->setContentsMargins(0, 0, 0, 0);
  logo->setStyleSheet(QStringLiteral("border-radius: 8px;"));
  logo->setPixmap(
      RoundedLogo::Clipped(QImage(util::PathUtil::MakeAppletCodeDir() + QStringLiteral("/logo.png")), 48, 8,
                           logo->devicePixelRatioF()));
  row->addWidget(logo);

  const domain::Applet& applet = service::VelTorService::GetInstance().applet_;
  auto* column = new QVBoxLayout();
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(16, 0, 0, 0);
  column->setSpacing(0);
  auto* name_row = new QHBoxLayout();
  name_row->setContentsMargins(0, 0, 0, 0);
  name_row->setSpacing(0);
  name_row->addWidget(
      PlainLabel(top, "menuTitle", applet.name, "font-weight: bold; font-size: 14px; color: #333333;"));
  auto* arrow = new QLabel(top);
  arrow->setFixedSize(24, 24);
  arrow->setContentsMargins(0, 0, 0, 0);
  arrow->setAlignment(Qt::AlignCenter);
  arrow->setStyleSheet(QStringLiteral("background-color: transparent;"));
  arrow->setPixmap(QPixmap(QStringLiteral(":/images/res/pc_list_arrow.png"))
                       .scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  name_row->addWidget(arrow, 0, Qt::AlignLeft);
  name_row->addStretch();
  column->addLayout(name_row);
  column->addWidget(PlainLabel(top, "menuDesc", applet.coreDescription, "font-size: 12px; color: #666666;"));
  row->addLayout(column, 1);
  return top;
}

QWidget* VelTorVcMenu::BuildBottomSection() {
  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("bottomSection"));
  bottom->setAttribute(Qt::WA_StyledBackground);
  bottom->setFocusPolicy(Qt::NoFocus);
  bottom->setStyleSheet(QString::fromLatin1(kBottomStyle));
  QGridLayout* grid = SectionGrid(bottom);
  auto add = [&](int column, const char* icon, const char* caption) {
    auto* item = new VelTorVcMenuButton(bottom);
    item->SetIcon(QString::fromLatin1(icon));
    // The captions hold Chinese text and must be read as UTF-8, whereas the icon paths are plain
    // ASCII.
    item->SetText(QString::fromUtf8(caption));
    grid->addWidget(item, 0, column, Qt::AlignLeft);
    return item;
  };
  connect(add(0, ":/images/res/menu_refresh.png", "重新进入"), &VelTorVcMenuButton::clicked, this, [this] {
    emit SubWidgetNotify(domain::kRestart, QVariant());
    hide();
  });
  // The settings are read once, while the menu is built; RefreshRegisterMenu does not touch this
  // section.
  const service::VelTorBootConfig& config = service::VelTorService::GetInstance().GetConfig();
  // Optional items start at column 2 and leave no hole: with both shown, debug takes 2 and
  // feedback 3; without debug, feedback takes 2.
  int column = 2;
  if (!config.GetRemoteDebug().isEmpty()) {
    connect(add(column++, ":/images/res/pc_list_debug.svg", "打开调试模式"), &VelTorVcMenuButton::clicked, this,
            [this] {
              emit SubWidgetNotify(domain::kOpenDebug, QVariant());
              hide();
            });
  }
  if (config.more_menu_.GetMoreMenuFeedbackVisiable()) {
    connect(add(column, ":/images/res/menu_feedback.png", "反馈与投诉"), &VelTorVcMenuButton::clicked, this,
            &VelTorVcMenu::OpenFeedback);
  }
  return bottom;
}

void VelTorVcMenu::BuildMask() {
  mask_ = new QWidget(owner_window_);
  mask_->setObjectName(QStringLiteral("vcMenuMask"));
  mask_->setAutoFillBackground(true);
  mask_->setAttribute(Qt::WA_StyledBackground);
  // A child cannot have a window opacity; an opacity effect gives the same look.
  auto* opacity = new QGraphicsOpacityEffect(mask_);
  // The effect's 0.5 multiplies with the 0.4 alpha of the style sheet colour, so the black ends up
  // at 0.2. Both numbers set the dimming.
  opacity->setOpacity(0.5);
  mask_->setGraphicsEffect(opacity);
  mask_->setFocusPolicy(Qt::NoFocus);
  // The mask needs its own filter because the application-wide one runs only while the menu is
  // visible, and the menu is hidden once the about pop-up has replaced it.
  mask_->installEventFilter(this);
  mask_->setStyleSheet(QStringLiteral("QWidget#vcMenuMask { background-color: rgba(0,0,0,0.4); }"));
  if (owner_window_ != nullptr) mask_->setGeometry(owner_window_->rect());
  mask_->show();
  mask_->raise();
  // The mask starts hidden and above the about pop-up, which was created earlier; ShowAbout puts
  // the two in the right order.
  mask_->hide();
}

// The page gets owner_ as parent because its constructor sizes the web view from the parent's
// window. The pointer then travels inside the signal's QVariant, so a receiver has to take it out
// as the same pointer type.
void VelTorVcMenu::OpenFeedback() {
  auto* page = new VeltorFeedbackWidget(owner_);
  connect(page, &VeltorFeedbackWidget::OnBackButtonClick, this,
          [this] { emit SubWidgetNotify(domain::kHideCoverPage, QVariant()); });
  emit SubWidgetNotify(domain::kShowCoverPage, QVariant::fromValue(page));
  hide();
}

// Empties and deletes the current grid and returns a fresh one. The caller must store the result
// in middle_grid_ at once, since that pointer dangles after the delete.
QGridLayout* VelTorVcMenu::NewMiddleGrid() {
  while (QLayoutItem* item = middle_grid_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Connections are cut first so that an item waiting for deletion can report no further
      // click. deleteLater lets a button outlive a refresh that runs inside its own signal.
      widget->disconnect();
      disconnect(widget, nullptr, this, nullptr);
      widget->hide();
      widget->deleteLater();
    }
    // takeAt hands over the layout item, and deleting it does not delete the widget it held, hence
    // the separate deleteLater.
    delete item;
  }
  delete middle_grid_;
  // AddMiddleItem derives the cell from this count, so it must restart at 0 with the new grid.
  item_count_ = 0;
  return SectionGrid(middle_section_);
}

VelTorVcMenuButton* VelTorVcMenu::AddMiddleItem(const QString& icon, const QString& caption) {
  auto* item = new VelTorVcMenuButton(middle_section_);
  item->SetIcon(icon);
  item->SetText(caption);
  // Cells fill row by row with five columns: the seventh item finds item_count_ at 6 and lands in
  // row 1, column 1.
  middle_grid_->addWidget(item, item_count_ / columns_, item_count_ % columns_, Qt::AlignLeft);
  ++item_count_;
  return item;
}

void VelTorVcMenu::ReportItem(const QString& id, const QString& type) {
  // The data is a list of two strings read by position, the id first and then the type.
  emit SubWidgetNotify(domain::kMenuItemClicked, QVariantList{id, type});
  hide();
}

// Applet items come first, in the applet's order, then the host's items whose type is not 1. With
// applet items a and b, and a host list holding a as type 1 and c as type 2, the grid shows a
// (reported as "1") and c (reported as "2"); b is left out because the host does not list it.
void VelTorVcMenu::RefreshRegisterMenu() {
  qInfo() << "RefreshRegisterMenu called";
  middle_grid_ = NewMiddleGrid();
  const CustomMenuSource* source = CustomMenuSource::Current();
  // The list is held by value because HostEntry returns pointers into it, which must stay valid
  // through the loop. Without a source it is an empty array and the grid stays empty.
  const nlohmann::json host_list = source != nullptr ? source->MenuList() : nlohmann::json::array();
  for (const nlohmann::json& entry : service::VelTorService::GetInstance().applet_.menuItems) {
    if (GetBool(entry, "isBuiltin", false)) continue;
    if (source == nullptr || !source->IsMenuVisible(entry)) continue;
    const QString id = GetQString(entry, "id");
    const nlohmann::json* host = HostEntry(host_list, id);
    // An applet item needs a host entry of type 1 with the same id. If the id occurs twice, the
    // first entry decides.
    if (host == nullptr || host->empty() || GetInt(*host, "type", 0) != 1) continue;
    QString icon = GetQString(*host, "icon");
    if (icon.isEmpty()) {
      QString image = GetQString(entry, "image");
      if (image.isEmpty()) image = GetQString(entry, "darkImage");
      // Only the file name is kept: "img/menu/a.png" becomes "a.png" in the icon directory.
      // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole string.
      icon = api::VeltorOpenApi::MenuIconDir() + QLatin1Char('/') + image.mid(image.lastIndexOf(QLatin1Char('/')) + 1);
    }
    VelTorVcMenuButton* item = AddMiddleItem(icon, GetQString(entry, "name"));
    connect(item, &VelTorVcMenuButton::clicked, this, [this, id] { ReportItem(id, QStringLiteral("1")); });
    // The section is resized before the menu, whose own size follows from it.
    middle_section_->adjustSize();
    adjustSize();
  }
  if (host_list.is_array()) {
    for (const nlohmann::json& entry : host_list) {
      // An entry without a type counts as 0, so it is shown and reported as "0".
      const int type = GetInt(entry, "type", 0);
      if (type == 1) continue;
      const QString id = GetQString(entry, "id");
      VelTorVcMenuButton* item = AddMiddleItem(GetQString(entry, "icon"), GetQString(entry, "name"));
      connect(item, &VelTorVcMenuButton::clicked, this, [this, id, type] { ReportItem(id, QString::number(type)); });
      middle_section_->adjustSize();
      adjustSize();
    }
  }
  update();
}

void VelTorVcMenu::ShowAbout() {
  if (owner_window_ == nullptr) return;
  const int w = owner_window_->width();
  const int h = owner_window_->height();
  mask_->move(0, 0);
  // Centres the pop-up by whole pixels: in a window 800 wide, a pop-up 300 wide goes to x = 399 -
  // 150 = 249. A pop-up wider than the window gets a negative x.
  about_->move((w - 1) / 2 - about_->width() / 2, (h - 1) / 2 - about_->height() / 2);
  mask_->setGeometry(owner_window_->rect());
  mask_->show();
  about_->show();
  // Each raise moves a widget to the top of its siblings, so the pop-up must come last or the mask
  // would cover it.
  mask_->raise();
  about_->raise();
}

void VelTorVcMenu::MoveIfVisible(int x, int y) {
  if (isVisible()) move(x, y);
  if (about_->isVisible()) ShowAbout();
}

// Serves three sources: the whole application while the menu shows, the mask, and the top section.
// Returning true stops the event there; otherwise it goes on to its target.
bool VelTorVcMenu::eventFilter(QObject* watched, QEvent* event) {
  if (isVisible()) {
    if (event->type() == QEvent::MouseButtonPress && PressOutside(watched, static_cast<QMouseEvent*>(event))) {
      return true;
    }
    if (watched == owner_window_ && event->type() == QEvent::WindowStateChange) hide();
  }
  if (watched == mask_ && event->type() == QEvent::MouseButtonPress) {
    // A press on the mask does not close the pop-up: it is centred and raised again, and the press
    // is kept from the window below.
    ShowAbout();
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("topSection")) {
    ShowAbout();
    hide();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void VelTorVcMenu::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // An item's click usually arrives here first, because the button clears the focus before it
  // emits clicked; the hide() in the click handler then finds the menu already hidden.
  hide();
}

bool VelTorVcMenu::PressOutside(QObject* target, const QMouseEvent* press) {
  // The application-wide filter also sees presses sent to the native window object, which is no
  // QWidget. Those are ignored, and the decision waits for the press on the widget itself.
  auto* widget = qobject_cast<QWidget*>(target);
  if (widget == nullptr || widget == this || isAncestorOf(widget)) return false;
  // A press inside the menu that its parts pass on to the window is no press outside it.
  if (rect().contains(mapFromGlobal(press->globalPos()))) return false;
  hide();
  // The press on the more button (or on the picture inside it) closes the menu; the click it
  // starts must not open it again.
  for (QWidget* up = widget; up != nullptr && up != owner_; up = up->parentWidget()) {
    if (up->objectName() == QLatin1String("moreButton")) return owner_ != nullptr && owner_->isAncestorOf(up);
  }
  // The press still reaches its target, so one click both closes the menu and acts on what it hit.
  return false;
}

void VelTorVcMenu::keyPressEvent(QKeyEvent* event) {
  // The page behind gets no key while the menu shows.
  event->accept();
  if (event->key() == Qt::Key_Escape) hide();
}

void VelTorVcMenu::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Presses anywhere in the program (the title bar, the capsule, the tab bar take no focus,
  // so leaving the menu is not always a focus change) and the window's state changes.
  qApp->installEventFilter(this);
  key_hold_->Engage();
}

// Undoes both steps of showEvent. Each must stay paired, or the filter and the key hold would go
// on working for a hidden menu.
void VelTorVcMenu::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  key_hold_->Release();
  QWidget::hideEvent(event);
}

}  // namespace com::quandrel::veltor::widgets
