#pragma once

#include <QVariant>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <vector>

#include "domain/page_model.h"
#include "domain/sub_widget_notify_type.h"

class QGridLayout;

namespace com::quandrel::veltor::widgets {

class TabBarItemWidget;

// The native tab bar of an applet whose app.json declares one: an item per entry of its
// list, horizontal under the pages or as a narrow column. A press reports kSwitchTab with
// the item's page path; the script operations change badges, red dots, styles and items.
class TabBarWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TabBarWidget(QWidget* parent);

  // Rebuilds the items from the applet configuration.
  void Init(bool vertical);
  // Selects the item of the page; a path of no item keeps the selection.
  void SelectTab(const QString& page_path);
  void SetTabBarVisible(const domain::PageModel& page, bool visible);

  // Script operations; false when the index is out of range (nothing changes then).
  bool SetTabBarBadge(const nlohmann::json& args);
  bool RemoveTabBarBadge(const nlohmann::json& args);
  bool ShowTabBarRedDot(const nlohmann::json& args);
  bool HideTabBarRedDot(const nlohmann::json& args);
  void SetTabBarStyle(const nlohmann::json& args);
  bool SetTabBarItem(const nlohmann::json& args);

  const std::vector<TabBarItemWidget*>& Items() const { return items_; }
  // Whether the running applet uses the native tab bar: not a web page, no bar of its own,
  // and not a frameset that hides it.
  static bool NativeBarInUse();
  bool Vertical() const { return vertical_; }

 signals:
  void SubWidgetNotify(domain::SubWidgetNotifyType type, const QVariant& data);

 public slots:
  void OnTabItemClicked();

 private:
  // The item at the "index" of the arguments, or null when out of range.
  TabBarItemWidget* ItemAt(const nlohmann::json& args) const;
  TabBarItemWidget* ItemOfSetItem(const nlohmann::json& args) const;
  void ClearItems();

  bool initialised_ = false;
  bool vertical_ = false;
  QGridLayout* grid_;
  std::vector<TabBarItemWidget*> items_;
};

}  // namespace com::quandrel::veltor::widgets
