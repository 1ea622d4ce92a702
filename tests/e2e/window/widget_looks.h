#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "window_probe.h"

// What the window suite's cases ask of a widget tree again and again, in one place.
namespace veltor_test {

// Page paths of the samples.
inline constexpr char kOnePage[] = "pages/index/index";
inline constexpr char kHome[] = "pages/home/index";
inline constexpr char kList[] = "pages/list/index";
inline constexpr char kDetail[] = "sub/pages/detail/index";

// The widget with the object name is there and visible.
inline bool Shown(const WidgetTree& tree, const std::string& name) {
  const Widget* widget = tree.Named(name);
  return widget != nullptr && widget->visible();
}

// The more-menu is open at its full height (it opens from a strip).
inline bool MenuShown(const WidgetTree& tree) {
  const Widget* menu = tree.OfClass("::VelTorVcMenu");
  return menu != nullptr && menu->visible() && menu->global.height() > 100;
}

// The first visible widget whose text is the text.
inline const Widget* ShownWithText(const WidgetTree& tree, const std::string& text) {
  return tree.Find([&](const Widget& w) { return w.visible() && w.text() == text; });
}

// The push button of the more-menu's item with the caption.
inline const Widget* MenuItem(const WidgetTree& tree, const std::string& caption) {
  const Widget* label = ShownWithText(tree, caption);
  const Widget* item = label != nullptr ? tree.Parent(*label) : nullptr;
  if (item == nullptr) return nullptr;
  for (const Widget* button : tree.Under(*item, [](const Widget& w) { return w.class_name() == "QPushButton"; })) {
    return button;
  }
  return nullptr;
}

// The object names of the capsule's visible buttons, left to right.
inline std::vector<std::string> CapsuleButtons(const WidgetTree& tree) {
  std::vector<const Widget*> shown;
  const Widget* capsule = tree.OfClass("::VelCapsule");
  if (capsule == nullptr || !capsule->visible()) return {};
  for (const Widget* button : tree.Under(*capsule, [](const Widget& w) { return w.visible(); })) {
    if (button->class_name().find("VelCapsuleBtn") != std::string::npos) shown.push_back(button);
  }
  std::sort(shown.begin(), shown.end(), [](const Widget* a, const Widget* b) { return a->global.x() < b->global.x(); });
  std::vector<std::string> names;
  for (const Widget* button : shown) names.push_back(button->name());
  return names;
}

}  // namespace veltor_test
