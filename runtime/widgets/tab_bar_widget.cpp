/*
 * Runs the applet's tab bar from its configuration. Init creates the items in list order, and that
 * order is the index by which the later calls, taking JSON arguments, find an item. Selection
 * changes either from outside by page path or by a press, which also emits SubWidgetNotify with
 * the page path. The calls that change one item return false when the index names none, and style
 * or icon changes are stored on the items first and then shown by Refresh.
 */
#include "widgets/tab_bar_widget.h"

#include <QGridLayout>
#include <algorithm>

#include "app/context_access.h"
#include "app/path_util.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "widgets/chrome_color.h"
#include "widgets/chrome_meta_types.h"
#include "widgets/tab_bar_item_widget.h"

namespace com::quandrel::veltor::widgets {
namespace {

using util::JsonUtil::GetInt;
using util::JsonUtil::GetQString;

// Adds the directory even to an empty path, so callers check for that first.
QString CodeDirPath(const QString& path) { return util::PathUtil::CurrentAppletCodeDir() + QLatin1Char('/') + path; }

}  // namespace

TabBarWidget::TabBarWidget(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
  RegisterChromeMetaTypes();
  setObjectName(QStringLiteral("tabbar"));
  QPalette white = palette();
  white.setColor(QPalette::All, QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  setAttribute(Qt::WA_StyledBackground);
  // The bar stays hidden until SetTabBarVisible shows it.
  hide();
  grid_->setContentsMargins(0, 0, 0, 0);
}

// False for a web page applet and for a custom tab bar. Otherwise the bar is in use unless four
// settings meet: resizable, frameset, hideTabbar and a list that is not empty.
bool TabBarWidget::NativeBarInUse() {
  const domain::AppConfig& config = util::AppletConfig();
  if (service::VelTorService::GetInstance().applet_.IsWebPage() || config.tabBar.custom) return false;
  return !(config.resizable && config.frameset && !config.tabBar.list.isEmpty() && config.hideTabbar);
}

void TabBarWidget::ClearItems() {
  for (TabBarItemWidget* item : items_) {
    grid_->removeWidget(item);
    // Signals are cut first because deleteLater keeps the item alive until the event loop runs;
    // until then it must not reach this bar. Deferred deletion also allows an item to be cleared
    // while it is still delivering its own signal.
    item->disconnect();
    disconnect(item, nullptr, this, nullptr);
    item->deleteLater();
  }
  items_.clear();
}

// Can be called again: the old items are cleared before new ones are made. A vertical bar is 66 px
// wide with one item per row, a horizontal one 60 px high with one item per column.
void TabBarWidget::Init(bool vertical) {
  initialised_ = true;
  vertical_ = vertical;
  if (vertical) {
    setFixedWidth(66);
    grid_->setAlignment(Qt::AlignTop);
  } else {
    setFixedHeight(60);
  }
  const domain::TabBarConfig& tab_bar = util::AppletConfig().tabBar;
  // The gap grows with the number of tabs: four tabs give 5 px.
  grid_->setSpacing(tab_bar.list.size() + 1);
  ClearItems();
  for (int i = 0; i < tab_bar.list.size(); ++i) {
    const domain::TabBarItem& entry = tab_bar.list.at(i);
    auto* item = new TabBarItemWidget(entry.text, entry.pagePath, entry.iconPath, entry.selectedIconPath, tab_bar.color,
                                      tab_bar.selectedColor, this);
    if (vertical) {
      grid_->addWidget(item, i, 0);
      // Replaces the 48-px height that the item's constructor fixed.
      item->setFixedHeight(100);
    } else {
      grid_->addWidget(item, 0, i);
    }
    items_.push_back(item);
    // Bound to the press, so the tab switches before the mouse button is released.
    connect(item, &QPushButton::pressed, this, &TabBarWidget::OnTabItemClicked);
  }
  if (NativeBarInUse()) {
    const QString background =
        ChromeColor::IsSafe(tab_bar.backgroundColor) ? tab_bar.backgroundColor : QStringLiteral("white");
    // The "#tabbar" selector keeps the background on the bar itself and off its items.
    setStyleSheet(QStringLiteral("QWidget#tabbar {background-color: %1;}").arg(background));
  }
}

void TabBarWidget::SelectTab(const QString& page_path) {
  const auto found = std::find_if(items_.begin(), items_.end(),
                                  [&](const TabBarItemWidget* item) { return item->PagePath() == page_path; });
  // A page that is not a tab leaves the current selection as it is.
  if (found == items_.end()) return;
  for (TabBarItemWidget* item : items_) item->SetSelected(item == *found);
  if (vertical_) return;
  // The list cannot be empty here, since an item was found. The division drops the remainder: 500
  // px for three items gives 166 each.
  for (TabBarItemWidget* item : items_) item->resize(width() / static_cast<int>(items_.size()), 48);
}

void TabBarWidget::SetTabBarVisible(const domain::PageModel& page, bool visible) {
  setVisible(visible);
  // The selection follows the page even when the bar is being hidden, so it is right when the bar
  // next appears.
  SelectTab(page.path);
}

void TabBarWidget::OnTabItemClicked() {
  for (TabBarItemWidget* item : items_) {
    if (item == sender()) {
      item->SetSelected(true);
      // Sent for every press, including one on the tab already selected.
      emit SubWidgetNotify(domain::kSwitchTab, item->PagePath());
    } else {
      item->SetSelected(false);
    }
  }
}

TabBarItemWidget* TabBarWidget::ItemAt(const nlohmann::json& args) const {
  // A missing index falls back to 0, the first item.
  const int index = GetInt(args, "index", 0);
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return items_[index];
}

TabBarItemWidget* TabBarWidget::ItemOfSetItem(const nlohmann::json& args) const {
  // Only a whole non-negative number names an item; any other "index" is out of range.
  std::size_t index = 0;
  if (args.is_object() && args.contains("index")) {
    const nlohmann::json& value = args["index"];
    // The sign is checked before the unsigned read, where -1 would turn into a huge number. 1.0
    // and "1" are refused as well, because they are not stored as integers.
    if (!value.is_number_integer() || value.get<int64_t>() < 0) return nullptr;
    index = value.get<std::size_t>();
  }
  return index < items_.size() ? items_[index] : nullptr;
}

bool TabBarWidget::SetTabBarBadge(const nlohmann::json& args) {
  TabBarItemWidget* item = ItemAt(args);
  if (item == nullptr) return false;
  const QString text = GetQString(args, "text");
  // An empty text changes nothing and still counts as success. Otherwise the badge replaces the
  // red dot, so that the two do not overlap.
  if (!text.isEmpty()) {
    item->SetBadge(text);
    item->RedDot()->hide();
  }
  return true;
}

bool TabBarWidget::RemoveTabBarBadge(const nlohmann::json& args) {
  TabBarItemWidget* item = ItemAt(args);
  if (item == nullptr) return false;
  item->Badge()->hide();
  item->RedDot()->hide();
  return true;
}

// Hides the badge as well as the dot.
bool TabBarWidget::HideTabBarRedDot(const nlohmann::json& args) { return RemoveTabBarBadge(args); }

bool TabBarWidget::ShowTabBarRedDot(const nlohmann::json& args) {
  TabBarItemWidget* item = ItemAt(args);
  if (item == nullptr) return false;
  item->Badge()->hide();
  item->ShowRedDot();
  return true;
}

void TabBarWidget::SetTabBarStyle(const nlohmann::json& args) {
  const QString colour = GetQString(args, "color");
  const QString selected = GetQString(args, "selectedColor");
  const QString background = GetQString(args, "backgroundColor");
  // An empty value means "leave as is". The colours are only stored in this loop; the Refresh loop
  // at the end shows them, also on items whose selection did not change.
  for (TabBarItemWidget* item : items_) {
    if (!colour.isEmpty()) item->SetTextColor(colour);
    if (!selected.isEmpty()) item->SetSelectedTextColor(selected);
  }
  if (ChromeColor::IsSafe(background)) setStyleSheet(QStringLiteral("background-color:%1").arg(background));
  for (TabBarItemWidget* item : items_) item->Refresh();
}

bool TabBarWidget::SetTabBarItem(const nlohmann::json& args) {
  TabBarItemWidget* item = ItemOfSetItem(args);
  if (item == nullptr) return false;
  const QString text = GetQString(args, "text");
  const QString icon = GetQString(args, "iconPath");
  const QString selected_icon = GetQString(args, "selectedIconPath");
  // The text shows at once, the icons only after Refresh, and then just the one for the item's
  // current state; the other waits for the next selection change.
  if (!text.isEmpty()) item->SetText(text);
  if (!icon.isEmpty()) item->SetIcon(CodeDirPath(icon));
  if (!selected_icon.isEmpty()) item->SetSelectedIcon(CodeDirPath(selected_icon));
  item->Refresh();
  return true;
}

}  // namespace com::quandrel::veltor::widgets
